#!/usr/bin/env bash
# Reads every .xls of the public corpus with `personnel-checker dump` and
# fails on a crash, a sanitizer report or a file that takes too long. Prints
# how many files read and the failures grouped by message.
set -uo pipefail
exe=$1
corpus=$2
limit=${3:-20}
[ -d "$corpus" ] || { echo "no corpus at $corpus, skipped"; exit 0; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ok=0; failed=0; bad=0
: > "$tmp/messages"
for f in "$corpus"/*.xls "$corpus"/*.XLS; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  timeout "$limit" "$exe" dump "$f" > /dev/null 2> "$tmp/err"
  rc=$?
  # Under Wine a crash ends the program with a small exit code (5 for an
  # access violation), not one above 128: Wine says so on stderr.
  if grep -q -E "Sanitizer|runtime error:|LeakSanitizer|wine: Unhandled" "$tmp/err"; then
    echo "SANITIZER $name"; sed -n 1,20p "$tmp/err"; bad=$((bad + 1))
  elif [ $rc -eq 124 ]; then
    echo "TIMEOUT $name (over ${limit}s)"; bad=$((bad + 1))
  elif [ $rc -ge 128 ]; then
    echo "CRASH $name (exit $rc)"; bad=$((bad + 1))
  elif [ $rc -eq 0 ]; then
    ok=$((ok + 1))
  else
    failed=$((failed + 1))
    msg=$(tr '\r\n' '  ' < "$tmp/err" | sed -E 's/record # [0-9]+, [0-9A-F]{4} Offs: [0-9A-F]{8}/record # N, ID Offs: N/; s/Read error at [0-9]+/Read error at N/')
    printf '%s\t%s\n' "$msg" "$name" >> "$tmp/messages"
  fi
done
echo "read: $ok, failed with a message: $failed, crashes/hangs/sanitizer reports: $bad"
if [ -s "$tmp/messages" ]; then
  echo "failures by message:"
  cut -f1 "$tmp/messages" | sort | uniq -c | sort -rn
  echo "files:"
  sort "$tmp/messages" | sed 's/^/  /'
fi
[ $bad -eq 0 ]
