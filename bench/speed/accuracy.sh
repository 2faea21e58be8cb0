#!/bin/sh
# Accuracy: our download and upload estimates on a link shaped with a token bucket, beside
# curl's download figure for the same link and the physical limit G = rate x 1448/1514 (TCP
# payload per Ethernet frame). Two network namespaces of this script's own, joined by a veth
# pair, each end's egress shaped at the rate; nothing leaves them. Needs root.
# Usage: accuracy.sh BUILD_DIR [RATES_MBIT...]   (default rates: 10 100 1000)
# PELLITON_BENCH_ROUNDS (default 3) runs per figure, medians shown; PELLITON_BENCH_BURST sets
# the bucket size in bytes instead of the default.
set -eu

BUILD=$(cd "${1:?usage: $0 BUILD_DIR [RATES_MBIT...]}" && pwd)
shift
RATES=${*:-10 100 1000}
SPEEDD="$BUILD/service/pelliton-speedd"
CLI="$BUILD/src/app/pelliton-cli"
SRV=pspeed-bench-srv
CLN=pspeed-bench-cli
SRV_IP=10.231.77.1
CLN_IP=10.231.77.2
ROUNDS=${PELLITON_BENCH_ROUNDS:-3}
WORK=""

cleanup() {
  if [ -n "${SPEEDD_PID:-}" ]; then kill "$SPEEDD_PID" 2>/dev/null || true; fi
  ip netns del "$SRV" 2>/dev/null || true
  ip netns del "$CLN" 2>/dev/null || true
  if [ -n "$WORK" ]; then rm -rf "$WORK"; fi
}
cleanup 2>/dev/null  # namespaces left by an interrupted run
trap cleanup EXIT
WORK=$(mktemp -d)

ip netns add "$SRV"
ip netns add "$CLN"
ip link add pspb-s type veth peer name pspb-c
ip link set pspb-s netns "$SRV"
ip link set pspb-c netns "$CLN"
ip -n "$SRV" addr add "$SRV_IP/24" dev pspb-s
ip -n "$CLN" addr add "$CLN_IP/24" dev pspb-c
for ns in "$SRV" "$CLN"; do ip -n "$ns" link set lo up; done
ip -n "$SRV" link set pspb-s up
ip -n "$CLN" link set pspb-c up

ip netns exec "$SRV" "$SPEEDD" --listen "$SRV_IP:8080" --duration 4 --no-access-log \
  >"$WORK/speedd.log" 2>&1 &
SPEEDD_PID=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do
  ip netns exec "$CLN" curl -s -o /dev/null "http://$SRV_IP:8080/kestrune/testsites.php" && break
  sleep 0.2
done

printf '#!/bin/sh\nexit 0\n' >"$WORK/opener"
chmod +x "$WORK/opener"

# Token bucket on both ends' egress: download data leaves the server end, upload data the
# client end. The bucket holds 4 ms of the rate (at least 16 KB): enough for the kernel's
# timer to keep the rate, small beside a 4-second stream.
shape() {
  rate=$1
  burst=$((rate * 1000000 / 8 / 250))
  if [ "$burst" -lt 16384 ]; then burst=16384; fi
  if [ -n "${PELLITON_BENCH_BURST:-}" ]; then burst=$PELLITON_BENCH_BURST; fi
  for pair in "$SRV pspb-s" "$CLN pspb-c"; do
    set -- $pair
    tc -n "$1" qdisc replace dev "$2" root tbf rate "${rate}mbit" burst "$burst" latency 50ms
  done
  echo "$burst"
}

cli() {
  ip netns exec "$CLN" env PELLITON_SPEED_HOST="$SRV_IP:8080" PELLITON_URL_OPENER="$WORK/opener" \
    "$CLI" "$1" | sed -n "s/^$2 speed was estimated at \([0-9.]*\) kbps\.\$/\1/p"
}
# The upload's timed span in microseconds, from the verbose summary.
upload_micros() {
  ip netns exec "$CLN" env PELLITON_SPEED_HOST="$SRV_IP:8080" PELLITON_URL_OPENER="$WORK/opener" \
    "$CLI" --verbose upload | sed -n 's/^Total time of program execution =\([0-9]*\) useconds.*/\1/p'
}
curl_kbps() {
  ip netns exec "$CLN" curl -s -o /dev/null -w '%{speed_download}' \
    "http://$SRV_IP:8080/kestrune/download.php?r=$1" | awk '{ printf "%.3f", $1 * 8 / 1000 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "rate_mbit burst_bytes G_kbps ours_down_kbps ours/G curl_down_kbps curl/G ours_up_kbps up/rate up_us"
for rate in $RATES; do
  burst=$(shape "$rate")
  : >"$WORK/down"; : >"$WORK/curl"; : >"$WORK/up"; : >"$WORK/upus"
  r=1
  while [ "$r" -le "$ROUNDS" ]; do
    cli download Download >>"$WORK/down"
    curl_kbps "$r" >>"$WORK/curl"; echo >>"$WORK/curl"
    cli upload Upload >>"$WORK/up"
    upload_micros >>"$WORK/upus"
    r=$((r + 1))
  done
  d=$(median <"$WORK/down"); c=$(grep . "$WORK/curl" | median); u=$(median <"$WORK/up")
  us=$(median <"$WORK/upus")
  awk -v rate="$rate" -v b="$burst" -v d="$d" -v c="$c" -v u="$u" -v us="$us" 'BEGIN {
    g = rate * 1000 * 1448 / 1514
    printf "%d %d %.0f %.0f %.4f %.0f %.4f %.0f %.2f %d\n", rate, b, g, d, d / g, c, c / g, u, u / (rate * 1000), us
  }'
done
