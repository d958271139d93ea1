#!/usr/bin/env bash
# Runs the static checks, then builds and runs every test: native, native
# with sanitizers, the Windows cross-build under Wine, and a bounded run of
# each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

# The web page's checks, in seconds: ESLint as src/web/page's lock file pins
# it (eslint.config.mjs; any finding fails), every script of the page
# parsed by Node.js, and the page's helpers (page.mjs) tested without a
# browser.
echo "=== page"
npm ci --prefix src/web/page --no-audit --no-fund --loglevel=error
(cd src/web/page && node_modules/.bin/eslint --max-warnings 0 .)
for script in src/web/page/*.js src/web/page/*.mjs; do node --check "$script"; done
node --test src/web/page/page_test.mjs

# The static checks (.clang-tidy) over every C and C++ file of ours that a
# build compiles, taken from its compile database (scripts/compiled-files.cmake):
# the programs, their libraries and the fuzz targets; the tests and the
# benchmark are not in the tidy builds. First, so that a finding fails the
# run within a minute or two. clang-tidy reads a clang build's compile
# database (GCC's own flags would stop it); the files only the Windows build
# compiles are read through the MinGW build's database as clang's MinGW
# target, with that build's C++ library headers, which clang does not find
# there by itself. Each count must reach its floor in scripts/tidy-floor,
# so that a file that silently leaves the databases fails the run.
echo "=== tidy"
tidy_files() {  # tidy_files PRESET OUT: the files of ours its database names
  cmake --preset "$1" >/dev/null
  cmake -DDATABASE="build/$1/compile_commands.json" -DSOURCE_DIR="$PWD" -DOUT="$2" \
    -P scripts/compiled-files.cmake
}
tidy_floor() {  # tidy_floor PRESET COUNT: fails when COUNT is below the floor
  local floor
  floor="$(awk -v p="$1" '$1 == p { print $2 }' scripts/tidy-floor)"
  if [ -z "$floor" ]; then
    echo "tidy: scripts/tidy-floor names no floor for $1"
    exit 1
  fi
  echo "tidy: $1 checks $2 files (floor $floor)"
  if [ "$2" -lt "$floor" ]; then
    echo "tidy: $1 checks fewer files than the $floor in scripts/tidy-floor: a file left" \
         "the compile database; if it was meant to, lower the floor"
    exit 1
  fi
}
tidy_regexes() {  # the files on standard input, each as run-clang-tidy's anchored pattern
  sed 's/[][\.*^$+?(){}|]/\\&/g; s/^/^/; s/$/$/'
}
mkdir -p build
tidy_files tidy build/tidy-files.txt
tidy_files tidy-windows build/tidy-windows-all-files.txt
LC_ALL=C comm -13 build/tidy-files.txt build/tidy-windows-all-files.txt \
  >build/tidy-windows-files.txt
mapfile -t native_files < <(tidy_regexes <build/tidy-files.txt)
mapfile -t windows_files < <(tidy_regexes <build/tidy-windows-files.txt)
tidy_floor tidy "${#native_files[@]}"
tidy_floor tidy-windows "${#windows_files[@]}"
run-clang-tidy -p build/tidy -j "$(nproc)" -quiet "${native_files[@]}"
mingw_cxx="$(sed -n '/"command"/{s/^ *"command": "\([^ "]*\) .*/\1/p;q}' \
  build/tidy-windows/compile_commands.json)"
mingw_headers="$("$mingw_cxx" -print-file-name=include/c++)"
run-clang-tidy -p build/tidy-windows -j "$(nproc)" -quiet -extra-arg=--target=x86_64-w64-mingw32 \
  -extra-arg=-nostdinc++ -extra-arg=-isystem"$mingw_headers" \
  -extra-arg=-isystem"$mingw_headers/x86_64-w64-mingw32" \
  -extra-arg=-isystem"$mingw_headers/backward" -extra-arg=-Wno-unknown-warning-option \
  "${windows_files[@]}"

# The layout: every C and C++ file in git as the root .clang-format lays it
# out. Another clang-format lays the same style out differently, so the
# check runs only with the major version named here (Debian 12's), as
# clang-format-N where that is installed beside others. CLANG_FORMAT names
# another binary.
echo "=== format"
clang_format_major=14
clang_format="${CLANG_FORMAT:-}"
if [ -z "$clang_format" ]; then
  clang_format="$(command -v "clang-format-$clang_format_major" || echo clang-format)"
fi
if ! clang_format_version="$("$clang_format" --version 2>/dev/null)"; then
  echo "format: no $clang_format; the layout is checked with clang-format $clang_format_major" \
       "(Debian: clang-format)"
  exit 1
fi
if [[ ! "$clang_format_version" =~ version\ ([0-9]+)\. ]] ||
   [ "${BASH_REMATCH[1]}" != "$clang_format_major" ]; then
  echo "format: $clang_format is \"$clang_format_version\", but the layout is checked with" \
       "clang-format $clang_format_major (set CLANG_FORMAT to that one)"
  exit 1
fi
mapfile -t format_files < <(git ls-files '*.cpp' '*.h' '*.cc' '*.c')
if [ "${#format_files[@]}" -eq 0 ]; then
  echo "format: git lists no C or C++ files here"
  exit 1
fi
unformatted=0
for f in "${format_files[@]}"; do
  [ -f "$f" ] || continue  # deleted here, not yet in git
  if ! out="$("$clang_format" --style="file:$PWD/.clang-format" --dry-run -Werror "$f" 2>&1)"; then
    places="$(grep -c 'clang-format-violations' <<<"$out" || true)"
    if [ "$places" -gt 0 ]; then
      echo "format: $f: clang-format would change it (changes: $places)"
    else
      echo "format: $f: $out"
    fi
    unformatted=$((unformatted + 1))
  fi
done
echo "format: ${#format_files[@]} files, $unformatted not laid out as .clang-format says"
if [ "$unformatted" -gt 0 ]; then
  echo "format: \`$clang_format -i FILE\` lays a file out"
  exit 1
fi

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
# A newcomer's machine: without Boost (and the demo builds no tests, so
# without GoogleTest) the demo's build still makes both programs, and the
# panel says what it left out.
cmake --preset demo -B build/demo-bare -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON >/dev/null
cmake --build build/demo-bare --target winhook winhook-panel >/dev/null
# It exits 2, as it should: the words are what is checked.
bare_web="$(build/demo-bare/winhook-panel --web 2>&1 || true)"
if grep -q "this build has no web panel" <<<"$bare_web"; then
  echo "demo without Boost: ok"
else
  echo "demo without Boost: the panel does not say that it has no web face"
  exit 1
fi
