#!/usr/bin/env bash
# Cross-builds libxlsxwriter for 64-bit Windows from Debian's source package,
# as a static library with its own copy of minizip, into build/mingw-xlsxwriter/prefix
# (include/, lib/libxlsxwriter.a). A build that is there already is kept.
# The source comes through scripts/debian-sources.list with apt's state in
# build/mingw-xlsxwriter/apt, so the system's apt configuration stays as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/mingw-xlsxwriter"
prefix="$work/prefix"
if [ -f "$prefix/lib/libxlsxwriter.a" ] && [ -f "$prefix/include/xlsxwriter.h" ]; then
  exit 0
fi
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
apt_private=(-o Dir::Etc::SourceList="$root/scripts/debian-sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o Debug::NoLocking=1
             -o APT::Sandbox::User=root)
apt-get -qq "${apt_private[@]}" update
rm -rf "$work/src" && mkdir -p "$work/src"
(cd "$work/src" && apt-get -qq "${apt_private[@]}" source libxlsxwriter > /dev/null)
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libxlsxwriter-*' | head -1)
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" > "$work/configure.log" 2>&1
cmake --build "$work/build" -j"$(nproc)" > "$work/build.log"
cmake --install "$work/build" > "$work/install.log"
echo "libxlsxwriter for Windows: $prefix"
