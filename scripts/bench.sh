#!/usr/bin/env bash
# Builds the native hook and runs the benchmark, then reports the size of
# every program and package that has been built.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target winhook winhook-panel winhook_noop winhook_bench >/dev/null
build/native/bench/winhook_bench build/native/winhook build/native/bench/winhook_noop \
  "${ROUNDS:-300}" "${RELAY_SECONDS:-30}" build/native/winhook-panel

# Windows start-up under Wine, when the Windows build is there: the console
# and the windowless hook beside empty programs of both kinds. A persistent
# wineserver keeps Wine's own start-up out of the figures as far as it can.
if [ -f build/windows/build.ninja ] && command -v wine >/dev/null; then
  export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -p >/dev/null 2>&1 || true
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target winhook winhookw winhook_noop winhook_noopw >/dev/null
  echo
  build/native/bench/winhook_bench --startup-under "$(command -v wine)" "${WINE_ROUNDS:-60}" \
    "empty program (console)=build/windows/bench/winhook_noop.exe" \
    "empty program (windowless)=build/windows/bench/winhook_noopw.exe" \
    "winhook.exe status idle=build/windows/winhook.exe" \
    "winhookw.exe status idle=build/windows/winhookw.exe"
fi

# Every program as it ships (release builds are stripped), and the packages
# when they have been made.
echo
echo "sizes:"
for f in build/native/winhook build/native/winhook-panel \
         build/windows/winhook.exe build/windows/winhookw.exe build/windows/winhook-panel.exe \
         build/native/package/*.tar.gz build/windows/package/*.zip; do
  [ -f "$f" ] && printf '  %-56s %9d bytes\n' "$f" "$(stat -c %s "$f")"
done
exit 0
