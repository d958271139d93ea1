#!/usr/bin/env bash
# Runs the static checks, then builds and runs every test: native, native
# with sanitizers, the Windows cross-build under Wine, and a bounded run of
# each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

# The web page's checks, in seconds: ESLint as panel/web's lock file pins
# it (eslint.config.mjs; any finding fails), every script of the page
# parsed by Node.js, and the page's helpers (page.mjs) tested without a
# browser.
echo "=== page"
npm ci --prefix panel/web --no-audit --no-fund --loglevel=error
(cd panel/web && node_modules/.bin/eslint --max-warnings 0 .)
for script in panel/web/*.js panel/web/*.mjs; do node --check "$script"; done
node --test panel/web/page_test.mjs

# The static checks (.clang-tidy) over the programs' own sources, not the
# tests, fuzz targets or benchmark; before the builds, so that a finding
# fails the run within a minute or two. clang-tidy reads a clang build's
# compile database (GCC's own flags would stop it); the Windows files are
# read through the MinGW build's database as clang's MinGW target, with
# that build's C++ library headers, which clang does not find there by
# itself.
echo "=== tidy"
src="$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')"
cmake --preset tidy >/dev/null
run-clang-tidy -p build/tidy -j "$(nproc)" -quiet "^$src/(winhook|panel)/[^/]*\.cpp\$"
cmake --preset tidy-windows >/dev/null
mingw_cxx="$(sed -n '/"command"/{s/^ *"command": "\([^ "]*\) .*/\1/p;q}' \
  build/tidy-windows/compile_commands.json)"
mingw_headers="$("$mingw_cxx" -print-file-name=include/c++)"
run-clang-tidy -p build/tidy-windows -j "$(nproc)" -quiet -extra-arg=--target=x86_64-w64-mingw32 \
  -extra-arg=-nostdinc++ -extra-arg=-isystem"$mingw_headers" \
  -extra-arg=-isystem"$mingw_headers/x86_64-w64-mingw32" \
  -extra-arg=-isystem"$mingw_headers/backward" -extra-arg=-Wno-unknown-warning-option \
  "^$src/(winhook|panel)/[^/]*-(win32|none)\.cpp\$"

# The web panel's browser test: puppeteer-core as the lock file pins it,
# and no skipping it for want of a browser here.
npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error
export WINHOOK_REQUIRE_BROWSER=1

# A Wine prefix of our own, so the tests never depend on the caller's, and
# a persistent wineserver so each .exe starts in milliseconds, not seconds.
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"
wineserver -p >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i >/dev/null 2>&1 || true
# Wine's services (services.exe, winedevice, rpcss and the rest) end when
# no Windows program runs, and the next program to start starts them again,
# holding that program's standard output: CTest then waited for a test's
# output to end until they left again, most of a minute. Before the
# Windows tests, a program that reads a FIFO nobody writes to keeps them up,
# started with their output on /dev/null; it ends with this script.
keep_wine_up() {
  mkdir -p build
  local keeper="$PWD/build/wine-keeper"
  rm -f "$keeper"
  mkfifo "$keeper"
  wine cmd.exe <"$keeper" >/dev/null 2>&1 &
  exec 9>"$keeper"
}

# Under Wine a test that fails is run once more before it counts (the
# windows test preset): on a fresh clone Wine's server now and then drops a
# client ("recvmsg: Connection reset by peer") or a child fails to start,
# whatever the test. A test that fails twice fails the run.
for preset in native asan windows fuzz; do
  echo "=== $preset"
  if [ "$preset" = windows ]; then keep_wine_up; fi
  cmake --workflow --preset "$preset"
done

# The README's other command must keep working too.
echo "=== demo"
demo="$(./scripts/demo.sh)"
allow='host reads: {"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}}'
if [ "$(grep -cxF "$allow" <<<"$demo")" != 2 ]; then
  echo "demo: the two permissions were not both allowed:"
  echo "$demo"
  exit 1
fi
echo "demo: ok"
