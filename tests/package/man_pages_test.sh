#!/bin/sh
# Every manual page renders at 80 columns without a warning from man or groff, and has the
# NAME line that whatis and apropos read.
# Usage: man_pages_test.sh PAGE...
set -eu
status=0
for page in "$@"; do
  out=$(mktemp)
  warnings=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -E UTF-8 -l "$page" 2>&1 >"$out") ||
    { echo "FAIL: man could not render $page"; status=1; }
  if [ -n "$warnings" ]; then
    echo "FAIL: $page:"
    echo "$warnings"
    status=1
  fi
  if ! grep -q "^NAME" "$out" || [ "$(wc -l <"$out")" -lt 20 ]; then
    echo "FAIL: $page renders without its sections"
    status=1
  fi
  whatis=$(lexgrog "$page" 2>&1) || { echo "FAIL: $page: $whatis"; status=1; }
  echo "$page: $whatis"
  rm -f "$out"
done
exit $status
