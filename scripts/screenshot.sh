#!/usr/bin/env bash
# Takes the README's screenshots under Xvfb with a window manager (openbox),
# on a 1366x768 screen at 100 % and 150 % scaling: docs/window.png,
# docs/file-dialog.png and docs/window-damaged.png (a check that met a
# damaged file, with its final message), and the same with -150 for the
# larger scale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target gui_tests -j2
mkdir -p "$root/docs"
for scale in 1 1.5; do
  suffix=""
  [[ $scale == 1 ]] || suffix="-${scale/./}0"
  xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    "$@"
    status=$?
    kill $wm
    exit $status' _ \
    env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" PC_SCREENSHOT_DIR="$root/docs" PC_SCREENSHOT_SUFFIX="$suffix" \
        PC_SAMPLE="$root/tests/data/personnel_sample.xls" "$build/gui_tests" --gtest_filter=Screenshot.*
done
echo "Saved $root/docs/window.png, file-dialog.png, window-damaged.png and the same with -150"
