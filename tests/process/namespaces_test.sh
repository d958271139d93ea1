#!/usr/bin/env bash
# Hosts in two containers with one exchange directory: each hook runs in a
# PID namespace of its own (both are pid 1 there, in the same second), the
# desktop's exchange directory shared by both; the panel outside answers
# each request, and each hook gets its own answer.
#   namespaces_test.sh HOOK PANEL
# Exits 77 (skipped) where this user may not make PID namespaces.
set -euo pipefail
hook="$1"
panel="$2"
unshare --pid --fork true 2>/dev/null || { echo "skipped: no PID namespaces here"; exit 77; }
home="$(mktemp -d)"
panel_pid=""
trap '[ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null; rm -rf "$home"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
ex="$home/.claude/quillmoor"

HOME="$home" "$panel" --answer deny --count 2 >"$home/answers" &
panel_pid=$!
for _ in $(seq 100); do [ -f "$ex/alive" ] && break; sleep 0.05; done
ask() {  # ask SESSION: a permission hook as pid 1 of a new PID namespace
  printf '{"session_id":"%s","tool_name":"Bash","tool_input":{"command":"make %s"}}' "$1" "$1" |
    HOME="$home" timeout 60 unshare --pid --fork "$hook" permission >"$home/out-$1"
}
ask one & first=$!
ask two & second=$!
wait "$first" || fail "first hook ended with $?"
wait "$second" || fail "second hook ended with $?"
wait "$panel_pid" || true
panel_pid=""
deny='{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Denied from the Stream Deck."}}}'
for s in one two; do
  [ "$(cat "$home/out-$s")" = "$deny" ] || fail "$s answered: '$(cat "$home/out-$s")'"
done
ids="$(sed -n 's/^answered [a-z]* \([^ ]*\) .*/\1/p' "$home/answers" | sort -u)"
[ "$(wc -l <<<"$ids")" = 2 ] || fail "two requests, ids: $ids"
grep -q '^1-' <<<"$ids" || fail "the hooks were not pid 1 in their namespaces: $ids"
left="$(find "$ex/pending" "$ex/decisions" -type f)"
[ -z "$left" ] || fail "left behind: $left"
echo "$ids" | sed 's/^/request /'
echo "namespaces: ok"
