#!/usr/bin/env bash
# Builds and runs every test: native, native with sanitizers, the Windows
# cross-build under Wine, and a bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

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

# Under Wine a test that fails is run once more before it counts (the
# windows test preset): on a fresh clone Wine's server now and then drops a
# client ("recvmsg: Connection reset by peer") or a child fails to start,
# whatever the test. A test that fails twice fails the run.
for preset in native asan windows fuzz; do
  echo "=== $preset"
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
