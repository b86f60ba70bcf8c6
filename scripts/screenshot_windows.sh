#!/usr/bin/env bash
# Takes the README's pictures of the Windows window: the cross-built window
# test program runs under Wine with its X11 driver on Xvfb (1366x768) with a
# window manager (openbox), checks the sample workbooks and saves the screen
# as docs/window-windows.png (96 dpi) and docs/window-windows-150.png
# (144 dpi, the system's 150 % scale).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build_windows.sh" win32_window_tests
build="$root/build/win"
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEDEBUG=-all
mkdir -p "$root/docs"
for dpi in 96 144; do
  suffix=""
  [ $dpi = 96 ] || suffix="-150"
  export WINEPREFIX="$build/wineprefix-screenshot-$dpi"
  xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
    set -e
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    if [ ! -d "$WINEPREFIX" ]; then
      "$1" wineboot -i >/dev/null 2>&1
      for face in "Microsoft YaHei UI" "Microsoft YaHei" SimSun 宋体 "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
        "$1" reg add "HKCU\\Software\\Wine\\Fonts\\Replacements" /v "$face" /d "Noto Sans CJK SC" /f >/dev/null
      done
      "$1" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$5" /f >/dev/null
      "$2" -w
    fi
    PC_SCREENSHOT="$(echo "Z:$3" | tr / \\\\)" "$1" "$4" --gtest_filter=Screenshot.*
    status=$?
    "$2" -k || true
    kill $wm
    exit $status' _ "$wine" "$wineserver" "$root/docs/window-windows$suffix.png" "$build/win32_window_tests.exe" $dpi
done
echo "Saved $root/docs/window-windows.png and window-windows-150.png"
