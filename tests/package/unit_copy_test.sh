#!/bin/sh
# The unit that docs/speedd.md shows for writing by hand keeps every setting of the packaged
# unit: the same limits and hardening, line for line. Only where the program lives, the
# environment it is given and the manual page's link may differ.
# Usage: unit_copy_test.sh PACKAGED_UNIT_IN SPEEDD_MD
set -eu
PACKAGED=$1
DOC=$2

# directives FILE: the unit's setting lines, sorted, without the ones allowed to differ.
directives() {
  grep -E '^[A-Za-z]+=' "$1" | grep -Ev '^(ExecStart|Environment|Documentation)=' | sort
}

copy=$(mktemp)
trap 'rm -f "$copy" "$copy.a" "$copy.b"' EXIT
# The first ini block after the words that introduce the hand-written unit.
awk '/Written by hand/ { seen = 1 } seen && /^```ini/ { inside = 1; next }
     inside && /^```/ { exit } inside { print }' "$DOC" >"$copy"
if [ ! -s "$copy" ]; then
  echo "FAIL: no hand-written unit found in $DOC"
  exit 1
fi
directives "$PACKAGED" >"$copy.a"
directives "$copy" >"$copy.b"
if ! diff -u "$copy.a" "$copy.b"; then
  echo "FAIL: the unit in $DOC (+) differs from $PACKAGED (-)"
  exit 1
fi
echo "the documented unit keeps all $(wc -l <"$copy.a") settings of the packaged one"
