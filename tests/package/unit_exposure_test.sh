#!/bin/sh
# The service's unit keeps its sandbox tight: systemd-analyze's exposure level for it, read off
# line the way the packaged unit is installed, is at most MAX. Skipped (77) without
# systemd-analyze.
# Usage: unit_exposure_test.sh UNIT_IN MAX
set -eu
UNIT_IN=$1
MAX=$2
command -v systemd-analyze >/dev/null || { echo "SKIP: no systemd-analyze"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed 's|@BINDIR@|/usr/bin|' "$UNIT_IN" >"$dir/pelliton-speedd.service"
out=$(systemd-analyze security --offline=yes --no-pager "$dir/pelliton-speedd.service" 2>&1) || {
  echo "$out"
  echo "FAIL: systemd-analyze could not judge the unit"
  exit 1
}
level=$(printf '%s\n' "$out" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -z "$level" ]; then
  echo "$out"
  echo "FAIL: no exposure level in systemd-analyze's answer"
  exit 1
fi
# What is left open, for whoever reads a failure.
printf '%s\n' "$out" | grep '✗' || true
if awk -v l="$level" -v m="$MAX" 'BEGIN { exit !(l + 0 > m + 0) }'; then
  echo "FAIL: the unit's exposure is $level, more than $MAX"
  exit 1
fi
echo "the unit's exposure is $level (at most $MAX)"
