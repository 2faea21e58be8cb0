#!/bin/sh
# A program's manual page documents every option its --help lists.
# Usage: man_options_test.sh PROGRAM PAGE
set -eu
PROGRAM=$1
PAGE=$2
options=$("$PROGRAM" --help | sed -n 's/^  \(--[a-z][a-z-]*\).*/\1/p')
[ -n "$options" ] || { echo "FAIL: no options in the --help of $PROGRAM"; exit 1; }
# Each option as the page spells it, with \- for every dash.
documented=$(sed 's/\\-/-/g' "$PAGE")
status=0
for option in $options; do
  if ! printf '%s\n' "$documented" | grep -q -- "$option\([^a-z-]\|$\)"; then
    echo "FAIL: $PAGE does not document $option"
    status=1
  fi
done
[ $status -eq 0 ] && echo "PASS: $PAGE documents the $(echo $options | wc -w) options of $PROGRAM"
exit $status
