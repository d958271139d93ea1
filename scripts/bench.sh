#!/usr/bin/env bash
# Builds the native hook and runs the benchmark, then reports the size of
# every program and package that has been built.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target winhook winhook-panel winhook_noop winhook_bench >/dev/null
build/native/bench/winhook_bench build/native/winhook build/native/bench/winhook_noop \
  "${ROUNDS:-300}" "${RELAY_SECONDS:-30}" build/native/winhook-panel

# Every program as it ships (release builds are stripped), and the packages
# when they have been made.
echo
echo "sizes:"
for f in build/native/winhook build/native/winhook-panel \
         build/windows/winhook.exe build/windows/winhook-panel.exe \
         build/native/package/*.tar.gz build/windows/package/*.zip; do
  [ -f "$f" ] && printf '  %-56s %9d bytes\n' "$f" "$(stat -c %s "$f")"
done
exit 0
