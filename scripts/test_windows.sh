#!/usr/bin/env bash
# Cross-builds the command line and the unit tests for 64-bit Windows and
# runs them under Wine, with the corpus comparisons and a byte-for-byte
# comparison against the native build (NATIVE_EXE, default build/asan's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" windows
build="$root/build/win"
native=${NATIVE_EXE:-$root/build/asan/personnel-checker}
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=ON -DPC_NATIVE_EXE="$native" "${launcher[@]}"
cmake --build "$build" -j"$(nproc)"
# Headless Wine in a fresh prefix inside the build folder (made by the
# wine_prefix test before the others).
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEPREFIX="$build/wineprefix"
# A server left by an interrupted run goes first.
[ -d "$WINEPREFIX" ] && { wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver); "$wineserver" -k 2>/dev/null || true; }
rm -rf "$WINEPREFIX"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
