#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree a user gets:
# the programs in bin/, the documents in share/doc/winhook/, nothing loose
# in the prefix, and (for a release build) no symbols in the programs. For
# a Windows build it also checks each program's PE subsystem and that none
# imports more than KERNEL32 and msvcrt (the panel also the sockets of
# Windows, for its web face: system DLLs all).
#   install_test.sh BUILD-DIR CONFIG [windows NM OBJDUMP]
set -euo pipefail
build="$1"
config="$2"
system="${3:-native}"
nm="${4:-nm}"
objdump="${5:-objdump}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

if [ "$system" = windows ]; then
  programs="bin/winhook-panel.exe
bin/winhook.exe
bin/winhookw.exe"
else
  programs="bin/winhook
bin/winhook-panel"
fi
want="$programs
share/doc/winhook/LICENSE
share/doc/winhook/README.md
share/doc/winhook/exchange-directory.md"
got="$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
if [ "$got" != "$want" ]; then
  echo "install tree differs; got:"; echo "$got"; echo "want:"; echo "$want"; exit 1
fi
# The packaged README is the user guide: it sends nobody to scripts that
# only the source tree has.
if grep -q "scripts/" "$prefix/share/doc/winhook/README.md"; then
  echo "the installed README names scripts that are not installed"; exit 1
fi
if [ "$config" = Release ]; then
  for program in "$prefix"/bin/*; do
    if "$nm" "$program" >/dev/null 2>&1 && [ -n "$("$nm" "$program" 2>/dev/null)" ]; then
      echo "$program carries symbols: not stripped"; exit 1
    fi
  done
fi
if [ "$system" = windows ]; then
  for program in "$prefix"/bin/*.exe; do
    name="$(basename "$program")"
    header="$("$objdump" -p "$program")"
    case "$name" in
      winhookw.exe) want_subsystem="(Windows GUI)" ;;
      *) want_subsystem="(Windows CUI)" ;;
    esac
    subsystem="$(grep -E '^Subsystem' <<<"$header" | sed 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//')"
    if [ "$subsystem" != "$want_subsystem" ]; then
      echo "$name: subsystem $subsystem, want $want_subsystem"; exit 1
    fi
    imports="$(grep 'DLL Name:' <<<"$header" | sed 's/.*DLL Name: //' | tr 'A-Z' 'a-z' | LC_ALL=C sort -u | tr '\n' ' ')"
    case "$name" in
      winhook-panel.exe) want_imports="kernel32.dll msvcrt.dll mswsock.dll ws2_32.dll " ;;
      *) want_imports="kernel32.dll msvcrt.dll " ;;
    esac
    if [ "$imports" != "$want_imports" ]; then
      echo "$name imports $imports; want $want_imports"; exit 1
    fi
  done
fi
echo "install tree: ok"
