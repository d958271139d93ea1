#!/usr/bin/env bash
# A host on another machine, its exchange directory the desktop's mounted
# over sshfs through a reverse tunnel, as the user guide sets it up; both
# ends are this machine, on loopback. The hook runs on the "remote" side
# (its own home, the mount in it); the panel on the desktop side answers.
#   sshfs_test.sh HOOK PANEL
# Needs the sshd that tests/process/sshd.sh starts (WINHOOK_SSHD_DIR, by default
# /tmp/winhook-sshd) and sshfs; exits 77 (skipped) without them.
set -euo pipefail
hook="$1"
panel="$2"
sshd_dir="${WINHOOK_SSHD_DIR:-/tmp/winhook-sshd}"
skip() { echo "skipped: $*"; exit 77; }
command -v sshfs >/dev/null || skip "no sshfs"
[ -e /dev/fuse ] || skip "no /dev/fuse"
[ -f "$sshd_dir/id" ] && [ -f "$sshd_dir/port" ] || skip "no sshd for the tests (tests/process/sshd.sh start $sshd_dir)"
port="$(cat "$sshd_dir/port")"
ssh_options=(-i "$sshd_dir/id" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
             -o BatchMode=yes -o LogLevel=ERROR)
ssh -p "$port" "${ssh_options[@]}" "$(id -un)@127.0.0.1" true 2>/dev/null || skip "the sshd does not let us in"

scratch="$(mktemp -d)"
desktop="$scratch/desktop"
remote="$scratch/remote"
mount="$remote/.claude/quillmoor"
mkdir -p "$desktop/.claude/quillmoor" "$mount"
tunnel_pid="" panel_pid=""
cleanup() {
  fusermount -u "$mount" 2>/dev/null || true
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null || true
  [ -n "$tunnel_pid" ] && kill "$tunnel_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The desktop opens the tunnel: the remote machine's port leads back to the
# desktop's sshd.
tunnel_port=$((port + 1))
ssh -p "$port" "${ssh_options[@]}" -N -o ExitOnForwardFailure=yes \
    -R "$tunnel_port:127.0.0.1:$port" "$(id -un)@127.0.0.1" &
tunnel_pid=$!
# The remote machine mounts the desktop's exchange directory through it.
mounted=no
for _ in $(seq 50); do
  if sshfs -p "$tunnel_port" "$(id -un)@127.0.0.1:$desktop/.claude/quillmoor" "$mount" \
       -o IdentityFile="$sshd_dir/id",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
       -o BatchMode=yes,reconnect,ServerAliveInterval=15,ServerAliveCountMax=3 \
       -o dir_cache=no,attr_timeout=0,entry_timeout=0 2>/dev/null; then
    mounted=yes; break
  fi
  sleep 0.1
done
[ "$mounted" = yes ] || fail "sshfs could not mount through the tunnel"

ex="$desktop/.claude/quillmoor"
event='{"session_id":"far","cwd":"/srv/app","tool_name":"Bash","tool_input":{"command":"git status"}}'

# pretool and status, seen on the desktop.
out="$(HOME="$remote" "$hook" pretool <<<"$event")"
[ -z "$out" ] || fail "pretool printed: $out"
[ "$(cat "$ex/status/far")" = "$(printf 'working\n/srv/app\nRunning\ngit status')" ] ||
  fail "pretool record on the desktop: $(cat "$ex/status/far")"
HOME="$remote" "$hook" status idle <<<"$event"
[ "$(cat "$ex/status/far")" = "$(printf 'idle\n/srv/app')" ] ||
  fail "status record on the desktop: $(cat "$ex/status/far")"

# A permission answered by the panel on the desktop.
HOME="$desktop" "$panel" --answer allow --count 1 >/dev/null &
panel_pid=$!
for _ in $(seq 100); do [ -f "$ex/alive" ] && break; sleep 0.05; done
out="$(HOME="$remote" timeout 60 "$hook" permission <<<"$event")"
allow='{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}}'
[ "$out" = "$allow" ] || fail "permission over sshfs answered: '$out'"
wait "$panel_pid" || true
panel_pid=""
left="$(find "$ex/pending" "$ex/decisions" -type f)"
[ -z "$left" ] || fail "left behind: $left"

# What one event costs over the mount, against the local disk.
cost() {  # cost HOME: milliseconds per pretool event, over 20 runs
  local start end
  start=$(date +%s%N)
  for _ in $(seq 20); do HOME="$1" "$hook" pretool <<<"$event"; done
  end=$(date +%s%N)
  echo $(((end - start) / 20000000))
}
echo "pretool: $(cost "$desktop") ms an event on the local disk, $(cost "$remote") ms over sshfs"
echo "sshfs: ok"
