#!/usr/bin/env bash
# The panel stand-in in a real terminal: tmux runs a shell, the test types
# commands, reads the screen and presses keys. It covers the help and error
# paths, a permission answered with a key, and that every way out (q,
# Ctrl-C) gives the terminal back and leaves the heartbeat stale.
set -euo pipefail
panel="$1"
hook="$2"
home="$(mktemp -d)"
session="winhook-panel-test-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$home"; }
trap cleanup EXIT
alive="$home/.claude/quillmoor/alive"

screen() { tmux capture-pane -p -t "$session"; }
fail() { echo "$1"; screen; exit 1; }
await() {  # await TEXT: until the screen shows it (10 s at most)
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "screen never showed: $1"
}
type_line() { tmux send-keys -t "$session" -l "$1"; tmux send-keys -t "$session" Enter; }
clear_screen() { tmux send-keys -t "$session" C-l; tmux clear-history -t "$session"; }

tmux new-session -d -s "$session" -x 120 -y 40 \
  "env -i HOME='$home' PATH=/usr/bin:/bin TERM=xterm PS1='$ ' bash --norc --noprofile"
await '$'

# Help, version and the errors: plain words, exit 0 and 2.
type_line "'$panel' --help; echo rc=\$?"
await "rc=0"
screen | grep -qF "a allow, w always" || fail "help lists no keys"
screen | grep -qF "Exchange directory: $home/.claude/quillmoor" || fail "help names no directory"
clear_screen
for bad in "--count x --answer deny" "--answer deny --count 0" "--answer deny --count -1" \
           "--count 2" "--bogus" "--answer maybe"; do
  type_line "'$panel' $bad; echo rc=\$?"
  await "rc=2"
  screen | grep -qE "^winhook-panel: .+\(see winhook-panel --help\)" || fail "no message for $bad"
  clear_screen
done
type_line "'$panel' --version; echo rc=\$?"
await "rc=0"
screen | grep -qE "^winhook-panel [0-9]+\.[0-9]+\.[0-9]+" || fail "no version"
clear_screen

# The panel at work.
type_line "'$panel'; echo panel-ended"
await "no sessions yet"

echo '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git status"}}' \
  | HOME="$home" "$hook" pretool
await "demo  working  /src/app  Running git status"

tmux send-keys -t "$session" a
await "no open request to allow"
tmux send-keys -t "$session" x
await "keys: up/down select"

echo '{"session_id":"demo","cwd":"/src/app","tool_name":"Bash","tool_input":{"command":"git push origin"}}' \
  | HOME="$home" "$hook" permission > "$home/answer" &
asker=$!
await "> asks: Bash"
await "[w] always adds Bash(git:*)"
tmux send-keys -t "$session" a
wait "$asker"
grep -qF '"behavior":"allow"' "$home/answer" || { echo "no allow answer:"; cat "$home/answer"; exit 1; }
await "allow sent for demo's Bash request"

# Ctrl-C: the terminal is given back with echo on and the cursor shown.
tmux send-keys -t "$session" C-c
await "panel-ended"
[ "$(tmux display -p -t "$session" '#{cursor_flag}')" = 1 ] || fail "cursor left hidden"
[ ! -e "$alive" ] || fail "heartbeat left fresh after Ctrl-C"
type_line 'echo "echo-$(stty -a | grep -qw -- -echo && echo off || echo on)."'
await "echo-on."

# q: the same.
clear_screen
type_line "'$panel'; echo panel-ended-again"
await "demo  working"
[ -e "$alive" ] || fail "no heartbeat while running"
tmux send-keys -t "$session" q
await "panel-ended-again"
[ ! -e "$alive" ] || fail "heartbeat left fresh after quit"
[ "$(tmux display -p -t "$session" '#{cursor_flag}')" = 1 ] || fail "cursor left hidden"
echo "panel in a terminal: ok"
