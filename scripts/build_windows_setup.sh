#!/usr/bin/env bash
# Installs what is missing and builds the Windows setup program
# build/win/personnel-checker-setup-<version>.exe (NSIS) from the cross-built
# personnel-checker.exe and personnel-checker-cli.exe.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build_windows.sh" setup
ls "$root"/build/win/personnel-checker-setup-*.exe
