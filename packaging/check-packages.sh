#!/bin/sh
# Packs a built build directory into the Debian packages (pelliton, pelliton-speedd and their
# -dbgsym packages) and checks them with lintian: it fails on any error, and on any warning
# that is not overridden with its reason (packaging/lintian/). Informational tags are shown.
# Usage: packaging/check-packages.sh BUILD_DIR OUTPUT_DIR
set -eu
BUILD=$(cd "$1" && pwd)
OUT=$2
rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
if ! (cd "$OUT" && cpack --config "$BUILD/CPackConfig.cmake" -B "$OUT" >cpack.log 2>&1); then
  cat "$OUT/cpack.log"
  exit 1
fi
set -- "$OUT"/*.deb "$OUT"/*.ddeb
echo "lintian $*"
lintian --fail-on error,warning --display-info --pedantic --tag-display-limit 0 "$@"
echo "lintian: no errors, no warnings that are not overridden"
