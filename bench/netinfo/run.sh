#!/bin/sh
# Wall time of our ping tool (ping -n 4 127.0.0.1) and of a whole ShowConfig run
# (pelliton-cli config), each inside a network namespace of its own with only loopback up.
# Usage: bench/netinfo/run.sh [BUILD_DIR] [RUNS]   (root; BUILD_DIR defaults to build/default)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build/default}
RUNS=${2:-20}
PING="$BUILD/tools/ping"
CLI="$BUILD/src/app/pelliton-cli"
for f in "$PING" "$CLI"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done

# Runs in a fresh namespace: nothing this measures can reach past this machine.
exec unshare -n sh -s "$PING" "$CLI" "$RUNS" "$BUILD/tools" <<'INNER'
set -eu
PING=$1 CLI=$2 RUNS=$3 TOOLS=$4
ip link set lo up

measure() {  # name, then the command; prints min / median / max in ms
  name=$1; shift
  times=""
  i=0
  while [ "$i" -lt "$RUNS" ]; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times="$times $(( (end - start) / 1000000 ))"
    i=$((i + 1))
  done
  echo "$times" | tr ' ' '\n' | grep . | sort -n | awk -v name="$name" '
    { v[NR] = $1 }
    END { printf "%-32s runs %d  min %d ms  median %d ms  max %d ms\n", name, NR, v[1], v[int((NR + 1) / 2)], v[NR] }'
}

measure "ping -n 4 127.0.0.1" "$PING" -n 4 127.0.0.1
export PELLITON_TOOL_DIR="$TOOLS"
measure "pelliton-cli config (loopback)" "$CLI" config
# Five adapters (veth pairs with addresses on both ends), a default route and 200 routes.
n=1
while [ "$n" -le 5 ]; do
  ip link add "b$n" type veth peer name "p$n"
  ip addr add "10.213.$((40 + n)).2/24" dev "b$n"
  ip addr add "10.213.$((40 + n)).3/24" dev "p$n"
  ip link set "b$n" up
  ip link set "p$n" up
  n=$((n + 1))
done
ip route add default via 10.213.41.1
n=0
while [ "$n" -lt 200 ]; do
  ip route add "10.214.$n.0/24" via 10.213.42.1
  n=$((n + 1))
done
measure "pelliton-cli config (10 links)" "$CLI" config
"$CLI" config | wc -c | awk '{ printf "ShowConfig output with 10 links: %d bytes\n", $1 }'
INNER
