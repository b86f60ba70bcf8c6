#!/usr/bin/env bash
# Installs what is missing, builds the release build and makes the Debian
# package build/package/personnel-checker_<version>_<arch>.deb.
# With --install it then installs the package with apt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/package"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target package
deb=$(ls -t "$build"/personnel-checker_*.deb | head -n 1)
echo "Package: $deb"
if [[ ${1:-} == --install ]]; then
  apt-get -o DPkg::Lock::Timeout=900 install -y "$deb"
fi
