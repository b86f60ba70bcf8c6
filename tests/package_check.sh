#!/usr/bin/env bash
# Builds the Debian package from a release configuration, checks it with
# lintian, unpacks it into an empty folder and runs the unpacked program:
# --version, check and make with the packaged default settings (copied to the
# per-user file on first use and updated there), and the window offscreen
# with a file argument.
# Usage: package_check.sh SOURCE_DIR BUILD_DIR VERSION [COMPILER_LAUNCHER]
set -euo pipefail
src=$1 build=$2 version=$3 launcher=${4:-}
args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=OFF)
[[ -n $launcher ]] && args+=(-DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
log="$build.log"
{ cmake -S "$src" -B "$build" "${args[@]}" && cmake --build "$build" --target package -j"$(nproc)"; } >"$log" 2>&1 ||
  { cat "$log"; exit 1; }
deb="$build/personnel-checker_${version}_$(dpkg --print-architecture).deb"
[[ -f $deb ]] || { echo "no package $deb"; exit 1; }

echo "== lintian"
lintian --fail-on error "$deb"
dpkg-deb --field "$deb" Depends

tmp=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
exe="$tmp/root/usr/bin/personnel-checker"
mkdir -p "$tmp/home" "$tmp/work"
cp "$src/tests/data/personnel_sample.xls" "$tmp/work/"
run() { env -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tmp/home" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }

echo "== --version"
out=$(run "$exe" --version)
[[ $out == "personnel-checker $version" ]] || fail "--version printed: $out"

echo "== check with the packaged settings"
settings="$tmp/home/.config/personnel-checker/Config.ini"
packaged="$tmp/root/usr/share/personnel-checker/Config.ini"
status=0
out=$(run "$exe" check --tsv "$tmp/work/personnel_sample.xls") || status=$?
[[ $status == 1 ]] || fail "check exited with $status: $out"
rows=$(grep -c '^ROW' <<<"$out")
[[ $rows == 7 && $out == *$'\nMSG\t发现错误！请改正后重新校验。' ]] || fail "check printed: $out"
cmp "$packaged" "$settings" || fail "the per-user settings are not the packaged default"
run "$exe" --help | grep -qxF "Settings in use: $settings" || fail "--help does not name $settings"

echo "== check within a small address space"
# The heap is reserved for what a file needs, within the process's limits.
status=0
out=$( (ulimit -v 200000; run "$exe" check --tsv "$tmp/work/personnel_sample.xls") ) || status=$?
[[ $status == 1 && $(grep -c '^ROW' <<<"$out") == 7 ]] || fail "check under ulimit -v 200000 exited with $status: $out"

echo "== make updates the per-user settings"
run "$exe" make "$tmp/work/personnel_sample.xls" >/dev/null
grep -qx 'SerialNum=2' <(tr -d '\r' <"$settings") || fail "SerialNum not advanced in $settings"
grep -qx 'SerialNum=1' <(tr -d '\r' <"$packaged") || fail "the packaged default changed"
ls "$tmp/work"/*00001.Txt >/dev/null || fail "no submission file"

echo "== window without a display"
status=0
out=$(run "$exe" window "$tmp/work/personnel_sample.xls" 2>&1) || status=$?
[[ $status == 2 && $out == "No display"* ]] || fail "window without a display: $status $out"

echo "== window offscreen with a file argument"
# The window is up once the module from the package's private folder and the
# offscreen platform are loaded, and it is still running a moment later.
# A runtime folder of its own: a window of the same user running elsewhere
# (another test) would otherwise take the files over its socket, and this
# one would end at once.
mkdir -m 700 -p "$tmp/runtime"
env -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" \
  QT_QPA_PLATFORM=offscreen "$exe" window "$tmp/work/personnel_sample.xls" >"$tmp/window.log" 2>&1 &
pid=$!
up=0
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  maps=$(cat "/proc/$pid/maps" 2>/dev/null || true)
  if [[ $maps == *"$tmp/root/usr/lib/personnel-checker/"* && $maps == *libqoffscreen* ]]; then up=1; break; fi
  sleep 0.1
done
sleep 1
kill -0 "$pid" 2>/dev/null || up=0
[[ $up == 1 ]] || fail "the window did not stay open: $(cat "$tmp/window.log")"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "package ok: $deb"
