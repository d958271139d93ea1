#!/usr/bin/env bash
# Starts an sshd of the tests' own on 127.0.0.1, for the test that mounts an
# exchange directory over sshfs; it logs in as the calling user with a key
# made here, and stops when asked.
#   sshd.sh start DIR    keys, config and the running server in DIR
#   sshd.sh stop DIR
# DIR/port holds the port; DIR/id the client's key.
set -euo pipefail
action="$1"
dir="$2"
stop() {
  if [ -f "$dir/sshd.pid" ]; then
    kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true
    rm -f "$dir/sshd.pid"
    sleep 0.2
  fi
}
if [ "$action" = stop ]; then
  stop
  exit 0
fi
stop  # one started here before
mkdir -p "$dir"
chmod 700 "$dir"
[ -f "$dir/id" ] || ssh-keygen -q -t ed25519 -N '' -f "$dir/id"
[ -f "$dir/host" ] || ssh-keygen -q -t ed25519 -N '' -f "$dir/host"
cp "$dir/id.pub" "$dir/authorized_keys"
port="${SSHD_PORT:-2222}"
cat >"$dir/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
PidFile $dir/sshd.pid
Subsystem sftp internal-sftp
CONFIG
mkdir -p /run/sshd 2>/dev/null || true
"$(command -v sshd || echo /usr/sbin/sshd)" -f "$dir/sshd_config" -E "$dir/sshd.log"
echo "$port" >"$dir/port"
echo "sshd for the tests on 127.0.0.1:$port ($dir)"
