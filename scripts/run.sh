#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program.
# Arguments are passed to the program (none: the main window).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target personnel-checker
exec "$root/build/release/personnel-checker" "$@"
