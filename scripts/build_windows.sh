#!/usr/bin/env bash
# Installs what is missing and cross-builds for 64-bit Windows in build/win:
# the static personnel-checker.exe (the window) and personnel-checker-cli.exe
# (the console program), which need system DLLs only, or the targets given
# (`all` adds the tests). NATIVE_EXE: the Linux build the Wine tests
# compare with (default build/asan's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" windows
# libxlsxwriter for MinGW, built once into build/mingw-xlsxwriter.
bash "$root/scripts/build_xlsxwriter_windows.sh"
build="$root/build/win"
native=${NATIVE_EXE:-$root/build/asan/personnel-checker}
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=ON -DPC_NATIVE_EXE="$native" "${launcher[@]}"
targets=("$@")
((${#targets[@]})) || targets=(personnel-checker personnel-checker-cli)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
echo "Built in $build"
