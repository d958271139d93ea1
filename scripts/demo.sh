#!/usr/bin/env bash
# Builds the hook and runs it on sample events in a scratch home directory,
# showing what it answered and what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target winhook >/dev/null
hook="$PWD/build/native/winhook"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
ex="$home/.claude/quillmoor"

step() {  # step TITLE ARGS... < event
  echo "\$ winhook $*"
  local out
  out="$(HOME="$home" "$hook" "$@")"
  [ -n "$out" ] && echo "host reads: $out"
  return 0
}

echo '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git status"}}' \
  | step pretool
echo "status/demo:"; sed 's/^/  | /' "$ex/status/demo"

printf 'Bash(git:*)\n' > "$ex/session-allows/demo"
echo '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git push"}}' \
  | step permission

echo '{"session_id":"demo","cwd":"/src/app"}' | step status idle
echo "status/demo:"; sed 's/^/  | /' "$ex/status/demo"
