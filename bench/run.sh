#!/usr/bin/env bash
# Benchmarks personnel-checker against the inflate-only floor and the peers.
# Installs what is missing (Debian packages, the npm xlsx package into
# bench/.peers/), builds the release build, writes the test files into
# bench/data/ when missing, then measures everything side by side and prints
# the table with ratios and targets.
#
#   bash bench/run.sh [--quick] [--runs N]
#     --quick   skip the slow peers on the 1,000,000-row file
#     --runs N  timed runs per program (default 5; peers on the 1M file run once)
#     --fast-peers  of the peers, measure only libfreexl
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/bench"

bash "$root/scripts/deps.sh"
bench_pkgs=(time libfreexl-dev)
missing=()
for p in "${bench_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm may come from elsewhere than Debian's nodejs package.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

peers="$bench/.peers"
if [ ! -f "$peers/node_modules/xlsx/package.json" ]; then
  echo "Installing the npm xlsx package into $peers"
  mkdir -p "$peers"
  npm install --silent --no-audit --no-fund --prefix "$peers" xlsx >/dev/null
fi
if [ ! -f "$peers/node_modules/officecrypto-tool/package.json" ]; then
  echo "Installing the npm officecrypto-tool package into $peers"
  npm install --silent --no-audit --no-fund --prefix "$peers" officecrypto-tool@0.0.19 >/dev/null
fi

# The same release build as scripts/run.sh.
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=OFF -DPC_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target personnel-checker bench_window -j2

tools="$build/bench-tools"
mkdir -p "$tools"
cc -O2 -o "$tools/measure_run" "$bench/measure_run.c"
cc -O2 -o "$tools/floor_inflate" "$bench/floor_inflate.c" $(pkg-config --cflags --libs libdeflate)
cc -O2 -o "$tools/read_freexl" "$bench/peers/read_freexl.c" $(pkg-config --cflags --libs freexl)

/usr/bin/python3 "$bench/make_data.py" "$bench/data"
node "$bench/encrypt_data.js" "$peers" "$bench/data"

/usr/bin/python3 "$bench/measure.py" --exe "$build/personnel-checker" --tools "$tools" \
  --peers "$peers" --data "$bench/data" "$@"

# The window: listing 100,000 failing rows, then scrolling and resizing;
# then how soon it repaints while it checks a million rows (the 1M-row
# workbook, and a million rows that all fail and are all listed).
echo
QT_QPA_PLATFORM=offscreen "$build/bench_window" 100000 --during "$bench/data/rows1m.xlsx" --during 1000000 2>/dev/null
