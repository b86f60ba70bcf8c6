#!/usr/bin/env bash
# The Windows programs writing to a console (Wine's, on a pseudo-terminal
# made by script(1)): Chinese reaches it as text (WriteConsoleW), whatever
# the console's code page, and failing fields are red, since this console takes terminal
# sequences. Both the console program and the window program started with a
# command (which then writes to the console it was started from).
# Usage: windows_console.sh WINE BUILD_DIR TEST_DATA
set -uo pipefail
wine=$1
build=$(realpath "$2")
data=$(realpath "$3")
export LC_ALL=C.UTF-8
failed=0
windows() { "$wine" winepath.exe -w "$1" 2> /dev/null | tr -d '\r'; }
ini=$(windows "$data/personnel_sample.ini")
xls=$(windows "$data/personnel_sample.xls")
for exe in personnel-checker-cli.exe personnel-checker.exe; do
  if [ $exe = personnel-checker-cli.exe ]; then
    # From cmd, in a console whose code page (437) has no Chinese.
    command="'$wine' cmd.exe /c 'chcp 437 > nul & $(windows "$build/$exe") check --config $ini $xls'"
  else
    command="'$wine' '$build/$exe' check --config '$ini' '$xls'"
  fi
  out=$(script -qec "$command" /dev/null | sed 's/\x1b\[?25[lh]//g' | tr -d '\r')
  for want in $'王五 *\x1b\\[31m123456199001011234\x1b\\[0m' $'\x1b\\[31m赵\x1b\\[0m' 'personnel_sample.xls' '发现错误'; do
    if ! grep -q "$want" <<< "$out"; then
      echo "FAIL: $exe check on a console lacks $(printf %q "$want")"
      failed=1
    fi
  done
  if grep -q '\*赵\*' <<< "$out"; then
    echo "FAIL: $exe marks fields with asterisks on a console that shows colours"
    failed=1
  fi
  echo "$exe on a console: $(grep -c . <<< "$out") lines"
done
exit $failed
