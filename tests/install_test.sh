#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree a user gets:
# the programs in bin/, the documents in share/doc/winhook/, nothing loose
# in the prefix, and (for a release build) no symbols in the programs.
set -euo pipefail
build="$1"
config="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

want="bin/winhook
bin/winhook-panel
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
    if nm "$program" >/dev/null 2>&1 && [ -n "$(nm "$program" 2>/dev/null)" ]; then
      echo "$program carries symbols: not stripped"; exit 1
    fi
  done
fi
echo "install tree: ok"
