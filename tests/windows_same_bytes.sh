#!/usr/bin/env bash
# The Windows build must print and write exactly the bytes of the native
# build: `dump` and `check --tsv` of every workbook in tests/data (encrypted
# ones with their passwords), a workbook
# named in Chinese, paths given with backslashes, and the submission files
# and Config.ini that `make` writes in both encodings.
# Usage: windows_same_bytes.sh NATIVE_EXE WINDOWS_RUNNER TEST_DATA
set -uo pipefail
native=$(realpath "$1")
windows=$(realpath "$2")
data=$(realpath "$3")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# N and W hold the arguments of the native and the Windows run.
compare() {
  local label=$1
  "$native" "${N[@]}" > "$tmp/n.out" 2> "$tmp/n.err"
  local nrc=$?
  "$windows" "${W[@]}" > "$tmp/w.out" 2> "$tmp/w.err"
  local wrc=$?
  if [ $wrc -ne $nrc ] && [ ! -s "$tmp/w.err" ]; then
    # A Windows run that failed without a word (seen once under Wine, and
    # not again in many runs) is tried once more.
    echo "RETRIED $label (exit $wrc Windows, nothing printed)"
    "$windows" "${W[@]}" > "$tmp/w.out" 2> "$tmp/w.err"
    wrc=$?
  fi
  if [ -n "${paths:-}" ]; then
    # make prints the paths it wrote, in the form it was given them.
    sed -i 's#\\#/#g; s#^[nw]/#X/#' "$tmp/n.out" "$tmp/w.out"
  fi
  if [ $nrc -ne $wrc ] || ! cmp -s "$tmp/n.out" "$tmp/w.out" || ! cmp -s "$tmp/n.err" "$tmp/w.err"; then
    echo "DIFFERENT $label (exit $nrc native, $wrc Windows)"
    diff <(od -An -c "$tmp/n.out" "$tmp/n.err") <(od -An -c "$tmp/w.out" "$tmp/w.err") | head -20
    failed=1
  else
    echo "same $label"
  fi
}

for f in "$data"/*.xls "$data"/*.xlsx "$data"/xlsx/*.xls* "$data"/encrypted/*.xls; do
  [ -e "$f" ] || continue
  N=(dump "$f"); W=("${N[@]}"); compare "dump $f"
  N=(check --tsv --config "$data/personnel_sample.ini" "$f"); W=("${N[@]}"); compare "check $f"
done

# Encrypted workbooks, decrypted by each system's library (or refused alike).
for f in "$data"/encrypted/*.xls*; do
  for pw in secret password; do
    N=(dump --password "$pw" "$f"); W=("${N[@]}"); compare "dump --password $pw $f"
  done
done

# A folder and a workbook named in Chinese; on Windows given with '\'.
cd "$tmp"
mkdir -p 数据 n w
cp "$data/personnel_sample.xls" 数据/人员名单.xls
cp "$data/personnel_sample.xlsx" 数据/人员名单.xlsx
N=(check --tsv --config "$data/personnel_sample.ini" 数据/人员名单.xls 数据/人员名单.xlsx)
W=(check --tsv --config "$data/personnel_sample.ini" '数据\人员名单.xls' '数据\人员名单.xlsx')
compare "check with a Chinese name and a backslash path"
N=(check --config "$data/personnel_sample.ini" 数据/人员名单.xls)
W=(check --config "$data/personnel_sample.ini" "$tmp"'\数据\人员名单.xls')
compare "check, human-readable"

# make: the ANSI (code page 936) and the UTF-8 submission files, written into
# the workbook's folder, and the Config.ini that counts the serial number.
for ansi in 1 0; do
  for side in n w; do
    mkdir -p "$side/数据"
    cp "$data/personnel_sample.xls" "$side/数据/人员名单.xls"
    sed "s/^isAnsi=.*/isAnsi=$ansi/" "$data/personnel_sample.ini" > "$side/Config.ini"
  done
  N=(make --area 001 --config n/Config.ini n/数据/人员名单.xls)
  W=(make --area 001 --config 'w\Config.ini' 'w\数据\人员名单.xls')
  paths=1 compare "make isAnsi=$ansi"
  (cd n && find . -type f | sort) > "$tmp/n.list"
  (cd w && find . -type f | sort) > "$tmp/w.list"
  if ! cmp -s "$tmp/n.list" "$tmp/w.list" || [ "$(grep -c '\.Txt$' "$tmp/n.list")" != 1 ]; then
    echo "DIFFERENT files written by make isAnsi=$ansi:"; diff "$tmp/n.list" "$tmp/w.list"; failed=1
  fi
  while read -r f; do
    if cmp -s "n/$f" "w/$f"; then echo "same $f (isAnsi=$ansi)"; else echo "DIFFERENT $f (isAnsi=$ansi)"; failed=1; fi
  done < "$tmp/n.list"
  rm -rf n w
  mkdir n w
done
exit $failed
