#!/usr/bin/env bash
# Builds the native hook and runs the benchmark (and reports the size of the
# Windows .exe when it has been built).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target winhook winhook_noop winhook_bench >/dev/null
exe=build/windows/winhook.exe
[ -f "$exe" ] || exe=""
build/native/bench/winhook_bench build/native/winhook build/native/bench/winhook_noop "$exe" "${ROUNDS:-300}" "${RELAY_SECONDS:-30}"
