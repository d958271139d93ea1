#!/usr/bin/env bash
# Builds the hook and the panel stand-in, then plays one short session in a
# scratch home directory: a tool use, a permission the stand-in answers,
# one the session allow list answers, and a state change, showing the
# host's answer and the status record.
# The build's progress goes to standard error; standard output holds the
# session alone.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Building winhook and winhook-panel in build/demo (a first build takes" \
  "up to about a minute; later runs only check)..." >&2
# Its own build folder, with no tests and the web face only where Boost's
# headers are: the demo needs neither, and a first run on a machine that
# lacks their packages still works.
cmake --preset demo >&2
cmake --build --preset demo --target winhook winhook-panel >&2
echo "Built." >&2
if grep -q '^WINHOOK_WEB_BUILT:INTERNAL=OFF' build/demo/CMakeCache.txt; then
  echo "Left out of this build: the web panel (winhook-panel --web), which needs" \
    "Boost's headers (Debian: libboost-dev; macOS: brew install boost)." >&2
fi
echo "Not built here: the tests; the README's test command builds them (Debian:" \
  "googletest and the packages the README lists)." >&2
hook="$PWD/build/demo/winhook"
panel="$PWD/build/demo/winhook-panel"

home="$(mktemp -d)"
panel_pid=""
trap 'if [ -n "$panel_pid" ]; then kill "$panel_pid" 2>/dev/null || true; fi; rm -rf "$home"' EXIT
ex="$home/.claude/quillmoor"

note=""
run() {  # run EVENT-JSON ARGS...: one hook event as the host runs it, then $note
  local event="$1"; shift
  echo
  echo "\$ winhook $*    <<< $event"
  local out
  out="$(printf '%s' "$event" | HOME="$home" "$hook" "$@")"
  if [ "$1" = permission ]; then
    echo "host reads: ${out:-(nothing: the host asks the user itself)}"
  fi
  if [ -n "$note" ]; then echo "($note)"; note=""; fi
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
note="the panel answered 'always': the host is told allow, and the rule Bash(git:*) goes into the session's allow list; a permission event leaves the status record alone"
run '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git push origin main"}}' permission
echo "session allow list now:"; sed 's/^/  | /' "$ex/session-allows/demo"
note="the panel was not asked: the rule Bash(git:*) is in the session's allow list and covers this command, so the hook answered at once; the panel stops after its one answer anyway"
run '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git push --tags"}}' permission
run '{"session_id":"demo","cwd":"/src/app"}' status idle
