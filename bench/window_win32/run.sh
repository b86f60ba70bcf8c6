#!/usr/bin/env bash
# The Windows window's benchmark under Wine's null graphics driver: builds
# bench_win32_window in build/win and runs it in a prefix of its own.
#   bash bench/window_win32/run.sh [ROWS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/scripts/build_windows.sh" bench_win32_window
build="$root/build/win"
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX="$build/wineprefix-bench" WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
if [ ! -d "$WINEPREFIX" ]; then
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  "$wineserver" -k || true
  "$wineserver" -w
fi
for round in 1 2 3; do "$wine" "$build/bench_win32_window.exe" "$@"; done
