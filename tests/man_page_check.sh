#!/usr/bin/env bash
# The manual page says what --help says: every command line of the help
# appears in the rendered page, both name the same options, the page carries
# the program's version, and groff renders it without a warning.
# Usage: man_page_check.sh EXECUTABLE MANUAL_PAGE
set -euo pipefail
exe=$1 page=$2
help=$("$exe" --help)
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || { echo "groff warns: $warnings"; exit 1; }
rendered=$(groff -man -Tascii -P-cbou -rLL=500n "$page" | tr -s '[:space:]' ' ')
fail=0
# The help's command lines: two spaces, then a command or an option.
while IFS= read -r line; do
  line=$(tr -s ' ' <<<"${line#  }")
  if [[ $rendered != *" $line "* ]]; then echo "not in the manual page: $line"; fail=1; fi
done < <(grep -E '^  [a-z-]' <<<"$help")
options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
help_opts=$(options <<<"$help")
page_opts=$(options <<<"$rendered")
if [[ $help_opts != "$page_opts" ]]; then
  echo "options differ (< help, > manual page):"
  diff <(echo "$help_opts") <(echo "$page_opts") || true
  fail=1
fi
version=$("$exe" --version)
if [[ $rendered != *"$version"* ]]; then echo "the manual page does not name \"$version\""; fail=1; fi
exit $fail
