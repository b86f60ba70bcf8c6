#!/usr/bin/env bash
# Cross-builds the command line and the unit tests for 64-bit Windows and
# runs them under Wine, with the corpus comparisons and a byte-for-byte
# comparison against the native build (NATIVE_EXE, default build/asan's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build_windows.sh" all
build="$root/build/win"
# Headless Wine in a fresh prefix inside the build folder (made by the
# wine_prefix test before the others).
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEPREFIX="$build/wineprefix"
# A server left by an interrupted run goes first.
if [ -d "$WINEPREFIX" ]; then
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  "$wineserver" -k 2> /dev/null || true
fi
rm -rf "$WINEPREFIX"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
