#!/usr/bin/env bash
# The panel stand-in in a real terminal: tmux runs it, the hook asks for a
# permission, the test reads the screen and presses the allow key.
set -euo pipefail
panel="$1"
hook="$2"
home="$(mktemp -d)"
session="winhook-panel-test-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$home"; }
trap cleanup EXIT

screen() { tmux capture-pane -p -t "$session"; }
await() {  # await TEXT: until the screen shows it (10 s at most)
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "screen never showed: $1"; screen; exit 1
}

tmux new-session -d -s "$session" -x 120 -y 30 "HOME='$home' '$panel'"
await "no sessions yet"

echo '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git status"}}' \
  | HOME="$home" "$hook" pretool
await "demo  working  /src/app  Running git status"

echo '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git push origin"}}' \
  | HOME="$home" "$hook" permission > "$home/answer" &
asker=$!
await "> asks: Bash"
await "[w] always adds Bash(git:*)"
tmux send-keys -t "$session" a
wait "$asker"
grep -qF '"behavior":"allow"' "$home/answer" || { echo "no allow answer:"; cat "$home/answer"; exit 1; }
await "allow sent to demo"

tmux send-keys -t "$session" q
for _ in $(seq 50); do tmux has-session -t "$session" 2>/dev/null || break; sleep 0.1; done
if tmux has-session -t "$session" 2>/dev/null; then echo "q did not quit"; exit 1; fi
