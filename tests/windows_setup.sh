#!/usr/bin/env bash
# The setup program under Wine (a prefix whose windows use the null
# graphics driver), silently for the current user and then for
# every user (/AllUsers): the files, the Start-menu entry, the entry in Apps &
# features and "Open with" are there; the installed console program prints
# the native build's bytes and starts the user's Config.ini from the
# installed default; the installed window opens; the uninstaller refuses
# while the program runs, then removes everything but the user's Config.ini.
# Usage: windows_setup.sh WINE SETUP_EXE NATIVE_EXE TEST_DATA DEFAULT_CONFIG VERSION
set -uo pipefail
wine=$1
setup=$(realpath "$2")
native=$(realpath "$3")
data=$(realpath "$4")
default_config=$(realpath "$5")
version=$6
tmp=$(mktemp -d)
window=
trap '[ -n "$window" ] && kill "$window" 2> /dev/null; rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Unix path of a Windows folder variable, e.g. LOCALAPPDATA.
folder() {
  local w
  w=$("$wine" cmd.exe /c "echo %$1%" 2> /dev/null | tr -d '\r')
  "$wine" winepath.exe -u "$w" 2> /dev/null
}
# The Windows path of a Unix one.
windows() { "$wine" winepath.exe -w "$1" 2> /dev/null | tr -d '\r'; }
# A registry key exported to UTF-8 text ("" when it does not exist).
key() {
  rm -f "$tmp/key.reg"
  "$wine" reg export "$1" "$tmp/key.reg" /y > /dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$tmp/key.reg" | tr -d '\r'
}
# Waits until a path is gone (the uninstaller goes on in a copy of itself
# and removes the installation folder last).
gone() {
  for _ in $(seq 120); do
    [ -e "$1" ] || return 0
    sleep 0.5
  done
  return 1
}

appdata=$(folder APPDATA)
user_config="$appdata/personnel-checker/Config.ini"
title=人员信息校验程序

for mode in user machine; do
  rm -rf "$appdata/personnel-checker"
  if [ $mode = user ]; then
    args=(/S)
    root=HKEY_CURRENT_USER
    instdir="$(folder LOCALAPPDATA)/Programs/personnel-checker"
    menu="$appdata/Microsoft/Windows/Start Menu/Programs"
  else
    args=(/S /AllUsers)
    root=HKEY_LOCAL_MACHINE
    instdir="$(folder ProgramW6432)/personnel-checker"
    menu="$(folder ProgramData)/Microsoft/Windows/Start Menu/Programs"
  fi
  uninst="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\personnel-checker"
  classes="$root\\Software\\Classes"
  echo "== per $mode: $instdir"
  "$wine" "$setup" "${args[@]}"
  rc=$?
  [ $rc -eq 0 ] || fail "setup ${args[*]} ended with $rc"

  for f in bin/personnel-checker.exe bin/personnel-checker-cli.exe share/personnel-checker/Config.ini uninstall.exe; do
    [ -f "$instdir/$f" ] || fail "$mode: $f not installed"
  done
  cmp -s "$instdir/share/personnel-checker/Config.ini" "$default_config" || fail "$mode: the installed default Config.ini differs"
  link="$menu/$title.lnk"
  if [ ! -f "$link" ]; then
    fail "$mode: no Start-menu entry $link"
  elif ! grep -aq 'personnel-checker.exe' "$link"; then
    fail "$mode: the Start-menu entry does not start personnel-checker.exe"
  fi

  entry=$(key "$uninst")
  grep -qx "\"DisplayName\"=\"$title\"" <<< "$entry" || fail "$mode: no DisplayName $title in $uninst"
  grep -qx "\"DisplayVersion\"=\"$version\"" <<< "$entry" || fail "$mode: no DisplayVersion $version"
  grep -q '^"UninstallString"=.*uninstall\.exe' <<< "$entry" || fail "$mode: no UninstallString"
  grep -q '^"Publisher"' <<< "$entry" && fail "$mode: a Publisher is named"
  for ext in xls xlsx; do
    types=$(key "$classes\\.$ext")
    grep -qx '"personnel-checker.workbook"=""' <<< "$types" || fail "$mode: .$ext does not offer the program in Open with"
    grep -q '^@=' <<< "$types" && fail "$mode: the program took the default of .$ext"
  done
  grep -qF 'shell\open\command]' <<< "$(key "$classes\\Applications\\personnel-checker.exe")" ||
    fail "$mode: no Applications entry for Open with"

  # The installed console program: the native build's bytes, with the
  # settings the installed default gives (copied per user on first use).
  for f in "$data/personnel_sample.xls" "$data/personnel_sample.xlsx"; do
    "$native" check --tsv --config "$default_config" "$f" > "$tmp/n.out" 2>&1
    nrc=$?
    "$wine" "$instdir/bin/personnel-checker-cli.exe" check --tsv "$f" > "$tmp/w.out" 2>&1
    wrc=$?
    if [ $nrc -ne $wrc ] || ! cmp -s "$tmp/n.out" "$tmp/w.out"; then
      fail "$mode: installed check --tsv $(basename "$f") (exit $nrc native, $wrc installed)"
      diff "$tmp/n.out" "$tmp/w.out" | head -10
    fi
  done
  cmp -s "$user_config" "$default_config" || fail "$mode: the user's Config.ini was not started from the default"
  # The window program takes the same settings file.
  "$wine" "$instdir/bin/personnel-checker.exe" --help > "$tmp/help.out" 2>&1
  grep -q '^Settings in use: .*AppData.Roaming.personnel-checker.Config\.ini$' "$tmp/help.out" ||
    fail "$mode: the installed window program does not use the user's Config.ini: $(tail -1 "$tmp/help.out")"
  echo "SerialNum=41" >> "$user_config"  # the user's own settings, which uninstalling keeps

  # A workbook given to the window program ("Open with", a drop on its
  # icon) opens the window with it, not the command line's complaint.
  "$wine" "$instdir/bin/personnel-checker.exe" "$(windows "$data/personnel_sample.xls")" > "$tmp/open.out" 2>&1 &
  window=$!
  sleep 2
  kill -0 "$window" 2> /dev/null || fail "$mode: the window did not open with a workbook: $(cat "$tmp/open.out")"
  kill "$window" 2> /dev/null
  wait "$window" 2> /dev/null
  window=

  # The installed window opens and stays open; meanwhile the uninstaller
  # refuses (run in place, so that its exit status is its own).
  "$wine" "$instdir/bin/personnel-checker.exe" &
  window=$!
  sleep 2
  kill -0 "$window" 2> /dev/null || fail "$mode: the installed window did not stay open"
  # _?= takes the rest of the command line, spaces included, unquoted:
  # only a batch file passes it so.
  win_instdir=$(windows "$instdir")
  printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$win_instdir" "$win_instdir" > "$tmp/refuse.cmd"
  "$wine" cmd.exe /c "$(windows "$tmp/refuse.cmd")"
  rc=$?
  [ $rc -ne 0 ] || fail "$mode: the uninstaller did not refuse while the program runs"
  [ -f "$instdir/bin/personnel-checker-cli.exe" ] || fail "$mode: the refusing uninstaller removed files"
  kill "$window" 2> /dev/null
  wait "$window" 2> /dev/null
  window=

  # What the windows left in it (the folder of the workbook they were given) is the user's too.
  cp "$user_config" "$tmp/user-config"
  "$wine" "$instdir/uninstall.exe" /S
  gone "$instdir" || { fail "$mode: left behind:"; find "$instdir"; }
  [ -e "$link" ] && fail "$mode: the Start-menu entry is left"
  [ -n "$(key "$uninst")" ] && fail "$mode: the Apps & features entry is left"
  [ -n "$(key "$classes\\personnel-checker.workbook")" ] && fail "$mode: the file type is left"
  [ -n "$(key "$classes\\Applications\\personnel-checker.exe")" ] && fail "$mode: the Applications entry is left"
  for ext in xls xlsx; do
    grep -q 'personnel-checker' <<< "$(key "$classes\\.$ext")" && fail "$mode: .$ext still offers the program"
  done
  cmp -s "$user_config" "$tmp/user-config" || fail "$mode: the user's Config.ini was not kept"
done
# A copy of the programs in a folder of their own (portable use) keeps its
# settings beside them, the window program too.
mkdir -p "$tmp/portable"
cp "$(dirname "$setup")"/personnel-checker.exe "$(dirname "$setup")"/personnel-checker-cli.exe "$tmp/portable/"
for exe in personnel-checker.exe personnel-checker-cli.exe; do
  "$wine" "$tmp/portable/$exe" --help > "$tmp/help.out" 2>&1
  grep -q '^Settings in use: .*portable.Config\.ini$' "$tmp/help.out" ||
    fail "portable $exe does not use the Config.ini beside it: $(tail -1 "$tmp/help.out")"
done
[ $failed -eq 0 ] && echo "setup, installed programs and uninstall: all as expected"
exit $failed
