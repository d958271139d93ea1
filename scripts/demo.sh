#!/usr/bin/env bash
# Builds the hook and the panel stand-in, then plays one short session in a
# scratch home directory: a tool use, a permission the stand-in answers,
# and a state change, showing the host's answer and the status record.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target winhook winhook-panel >/dev/null
hook="$PWD/build/native/winhook"
panel="$PWD/build/native/winhook-panel"

home="$(mktemp -d)"
panel_pid=""
trap 'if [ -n "$panel_pid" ]; then kill "$panel_pid" 2>/dev/null || true; fi; rm -rf "$home"' EXIT
ex="$home/.claude/quillmoor"

run() {  # run EVENT-JSON ARGS...: one hook event as the host runs it
  local event="$1"; shift
  echo
  echo "\$ winhook $*    <<< $event"
  local out
  out="$(printf '%s' "$event" | HOME="$home" "$hook" "$@")"
  if [ "$1" = permission ]; then
    echo "host reads: ${out:-(nothing: the host asks the user itself)}"
  fi
  echo "status record:"
  sed 's/^/  | /' "$ex/status/demo" 2>/dev/null || echo "  (none)"
}

echo "Starting the panel stand-in: it answers the next request with 'always'."
HOME="$home" "$panel" --answer always --count 1 &
panel_pid=$!
# The hook relays only to a live panel: wait for its first heartbeat.
for _ in $(seq 200); do
  beat="$(cat "$ex/alive" 2>/dev/null || true)"
  if [ -n "$beat" ] && [ $(( $(date +%s) - beat )) -le 6 ]; then break; fi
  sleep 0.05
done

run '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git status"}}' pretool
run '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git push origin main"}}' permission
echo "session allow list now:"; sed 's/^/  | /' "$ex/session-allows/demo"
run '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git push --tags"}}' permission
run '{"session_id":"demo","cwd":"/src/app"}' status idle
