#!/usr/bin/env bash
# Takes the README's screenshot (docs/window.png): the window under Xvfb
# after a check of tests/data/personnel_sample.xls.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target gui_tests -j2
mkdir -p "$root/docs"
xvfb-run -a -s "-screen 0 1280x800x24" \
  env QT_QPA_PLATFORM=xcb PC_SCREENSHOT="$root/docs/window.png" PC_SAMPLE="$root/tests/data/personnel_sample.xls" \
  "$build/gui_tests" --gtest_filter=Screenshot.*
echo "Saved $root/docs/window.png"
