#!/bin/sh
# The speed matrix: our download and upload estimates beside curl and iperf3 on links of
# several rates and round trips, every figure as a ratio to G = rate x 1448/1514 (TCP payload
# per Ethernet frame). Per cell, two network namespaces of this script's own are joined by
# delay_link.sh (token bucket at the rate on each end's egress; VDE wirefilter for the round
# trip); the same run then measures, per round:
#   ours     pelliton-cli download / upload against pelliton-speedd (4 s stream)
#   curl     the same 4 s download stream; a POST of 4 s worth of G to upload_sink.py, which
#            answers once it has the whole body
#   iperf3   8 s single stream, each direction (-R for the download)
# and prints medians of the rounds with their range, the idle ping round trip, our commands'
# wall time, our idle and loaded round trips and a reference ping's taken during our transfer. Nothing leaves the namespaces. Needs root.
#
# Usage: matrix.sh BUILD_DIR [RATE_MBIT:RTT_MS ...]
#   default cells: 10, 100, 300 Mbit/s at 0, 50, 100 ms, and 1000 Mbit/s at 0 ms
# PELLITON_BENCH_ROUNDS (default 3) rounds per cell. PELLITON_BENCH_COMBINED=1 runs, per round,
# only the combined test (pelliton-cli speed): both estimates as ratios to G and its wall time.
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [RATE_MBIT:RTT_MS ...]}" && pwd)
shift
CELLS=${*:-10:0 100:0 300:0 10:50 100:50 300:50 10:100 100:100 300:100 1000:0}
SPEEDD="$BUILD/service/pelliton-speedd"
CLI="$BUILD/src/app/pelliton-cli"
ROUNDS=${PELLITON_BENCH_ROUNDS:-3}
# Names carry this run's pid: a second run beside this one leaves its namespaces alone, and
# sweeps up only those of runs that are gone.
TAG=pmtx$$
SRV=$TAG-srv
CLN=$TAG-cli
WIRE=$TAG-wire
SRV_IP=10.231.78.1
CLN_IP=10.231.78.2
STREAM_S=4
WORK=""
PIDS=""

for tool in "$SPEEDD" "$CLI"; do
  [ -x "$tool" ] || { echo "$0: $tool is not built" >&2; exit 1; }
done
for tool in iperf3 curl ping vde_switch wirefilter python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps --tests)" >&2; exit 1; }
done

stop_servers() {
  for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done
  for pid in $PIDS; do wait "$pid" 2>/dev/null || true; done
  PIDS=""
}
cleanup() {
  stop_servers
  "$HERE/delay_link.sh" down "$WIRE"
  ip netns del "$SRV" 2>/dev/null || true
  ip netns del "$CLN" 2>/dev/null || true
  if [ -n "$WORK" ]; then rm -rf "$WORK"; fi
}
# What runs that were killed left behind.
sweep() {
  ip netns list | sed -n 's/^pmtx\([0-9]*\)-\(srv\|cli\|wire\)\( .*\)\{0,1\}$/\1 \2/p' |
    while read -r pid role; do
      if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q 'matrix\.sh'; then continue; fi
      if [ "$role" = wire ]; then
        "$HERE/delay_link.sh" down "pmtx$pid-wire"
      else
        ip netns pids "pmtx$pid-$role" | xargs -r kill 2>/dev/null || true
        ip netns del "pmtx$pid-$role" 2>/dev/null || true
      fi
    done
  for dir in "${TMPDIR:-/tmp}"/pmtx*.*; do
    [ -d "$dir" ] || continue
    pid=${dir##*/pmtx}
    pid=${pid%%.*}
    if ! tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q 'matrix\.sh'; then rm -rf "$dir"; fi
  done
}
sweep
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
WORK=$(mktemp -d "${TMPDIR:-/tmp}/$TAG.XXXXXX")
printf '#!/bin/sh\nexit 0\n' >"$WORK/opener"
chmod +x "$WORK/opener"

ip netns add "$SRV"
ip netns add "$CLN"
for ns in "$SRV" "$CLN"; do
  ip -n "$ns" link set lo up
  # Every connection starts afresh, as a new user's would: no ssthresh or window carried over
  # from the previous test to the same address.
  ip netns exec "$ns" sysctl -q -w net.ipv4.tcp_no_metrics_save=1
done

now() { date +%s.%N; }
# Waits (at most 5 s) until something listens on $1:$2 in the server namespace.
wait_port() {
  i=0
  until ip netns exec "$SRV" ss -ltnH "src $1:$2" | grep -q .; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then echo "$0: nothing listens on $1:$2" >&2; return 1; fi
    sleep 0.05
  done
}

start_servers() {
  ip netns exec "$SRV" "$SPEEDD" --listen "$SRV_IP:8080" --duration "$STREAM_S" \
    --no-access-log >>"$WORK/speedd.log" 2>&1 &
  PIDS="$PIDS $!"
  ip netns exec "$SRV" python3 "$HERE/upload_sink.py" "$SRV_IP" 8081 >>"$WORK/sink.log" 2>&1 &
  PIDS="$PIDS $!"
  wait_port "$SRV_IP" 8080
  wait_port "$SRV_IP" 8081
}

# ours DIRECTION: our estimate in kbit/s, the command's wall time, our idle and loaded round
# trips (ms) and a reference ping's median taken during the transfer (from 1 s after the start
# for 3 s): "KBPS SECONDS IDLE LOADED PING".
ours() {
  word=$(echo "$1" | sed 's/^./\U&/')
  (sleep 1; ip netns exec "$CLN" ping -n -i 0.1 -w 3 "$SRV_IP" 2>/dev/null |
    sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", v[int((NR + 1) / 2)]; else printf "nan" }' \
    >"$WORK/refping") &
  pinger=$!
  t0=$(now)
  out=$(timeout 60 ip netns exec "$CLN" env PELLITON_SPEED_HOST="$SRV_IP:8080" \
    PELLITON_URL_OPENER="$WORK/opener" "$CLI" "$1" 2>>"$WORK/cli.log" || true)
  t1=$(now)
  wait "$pinger" || true
  kbps=$(echo "$out" | tr -d '\r' |
    sed -n "s/^$word speed was estimated at \([0-9.]*\) kbps\.\$/\1/p")
  idle=$(echo "$out" | tr -d '\r' | sed -n 's/^Latency: \([0-9.]*\) ms idle.*/\1/p')
  loaded=$(echo "$out" | tr -d '\r' | sed -n 's/^Latency: .*, \([0-9.]*\) ms under load\.$/\1/p')
  echo "${kbps:-nan} $(echo "$t0 $t1" | awk '{ printf "%.2f", $2 - $1 }') ${idle:-nan}" \
    "${loaded:-nan} $(cat "$WORK/refping")"
}
# ours_speed: the combined test's two estimates and its wall time: "DOWN UP SECONDS".
ours_speed() {
  t0=$(now)
  out=$(timeout 60 ip netns exec "$CLN" env PELLITON_SPEED_HOST="$SRV_IP:8080" \
    PELLITON_URL_OPENER="$WORK/opener" "$CLI" speed 2>>"$WORK/cli.log" || true)
  t1=$(now)
  down=$(echo "$out" | tr -d '\r' | sed -n 's/^Download speed was estimated at \([0-9.]*\) kbps\.$/\1/p')
  up=$(echo "$out" | tr -d '\r' | sed -n 's/^Upload speed was estimated at \([0-9.]*\) kbps\.$/\1/p')
  echo "${down:-nan} ${up:-nan} $(echo "$t0 $t1" | awk '{ printf "%.2f", $2 - $1 }')"
}
curl_down() {
  ip netns exec "$CLN" curl -s -o /dev/null --max-time 30 -w '%{speed_download}' \
    "http://$SRV_IP:8080/kestrune/download.php?r=$1" | awk '{ printf "%.3f\n", $1 * 8 / 1000 }'
}
curl_up() {
  ip netns exec "$CLN" curl -s -o /dev/null --max-time 60 -w '%{speed_upload}' -X POST \
    -H 'Expect:' -H 'Content-Type: application/octet-stream' -T "$WORK/body" \
    "http://$SRV_IP:8081/sink" | awk '{ printf "%.3f\n", $1 * 8 / 1000 }'
}
# iperf3 [-R]: what the receiving end counted, kbit/s. A server of its own for each test
# (iperf3 3.12's long-lived server can end up in a broken state after a test), and a total
# limit on both ends.
iperf() {
  timeout 40 ip netns exec "$SRV" iperf3 -s -1 -B "$SRV_IP" -p 5201 >>"$WORK/iperf3.log" 2>&1 &
  server=$!
  wait_port "$SRV_IP" 5201
  timeout 30 ip netns exec "$CLN" iperf3 -c "$SRV_IP" -p 5201 -t 8 -J "$@" 2>/dev/null | python3 -c '
import json, sys
try:
    print("%.3f" % (json.load(sys.stdin)["end"]["sum_received"]["bits_per_second"] / 1000))
except (ValueError, KeyError):
    print("nan")'
  wait "$server" 2>/dev/null || true
}
idle_rtt() {
  ip netns exec "$CLN" ping -c 3 -i 0.2 -q "$SRV_IP" >/dev/null 2>&1 || true
  ip netns exec "$CLN" ping -c 20 -i 0.1 -q "$SRV_IP" |
    sed -n 's|^rtt min/avg/max/mdev = \([0-9.]*\)/\([0-9.]*\)/\([0-9.]*\)/.*|\2 \1 \3|p'
}
# summary FILE G: "median (min-max)" of the ratios to G.
summary() {
  sort -g "$1" | awk -v g="$2" '
    $1 != "nan" { v[++n] = $1 / g }
    END {
      if (n == 0) { printf "n/a"; exit }
      printf "%.3f (%.3f-%.3f)", v[int((n + 1) / 2)], v[1], v[n]
    }'
}
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", v[int((NR + 1) / 2)] }'; }

cores=$(nproc)
echo "cores: $cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), rounds per cell: $ROUNDS," \
  "congestion control: $(ip netns exec "$CLN" sysctl -n net.ipv4.tcp_congestion_control)," \
  "tcp_wmem max: $(ip netns exec "$CLN" sysctl -n net.ipv4.tcp_wmem | awk '{ print $3 }')"
echo
# cell_up RATE_MBIT:RTT_MS: the link of one cell, its addresses and our servers; sets rate,
# rtt and g (the payload rate in kbit/s). cell_down undoes it.
cell_up() {
  rate=${1%%:*}
  rtt=${1#*:}
  g=$(awk -v r="$rate" 'BEGIN { printf "%.3f", r * 1000 * 1448 / 1514 }')
  "$HERE/delay_link.sh" up "$WIRE" "$rate" "$rtt" "$SRV" s0 "$CLN" c0
  ip -n "$SRV" addr add "$SRV_IP/24" dev s0
  ip -n "$CLN" addr add "$CLN_IP/24" dev c0
  start_servers
}
cell_down() {
  stop_servers
  "$HERE/delay_link.sh" down "$WIRE"
}
if [ -n "${PELLITON_BENCH_COMBINED:-}" ]; then
  echo "| R, round trip | G | speed: download / G | speed: upload / G | speed (s), max |"
  echo "|---|---|---|---|---|"
  for cell in $CELLS; do
    cell_up "$cell"
    : >"$WORK/down"
    : >"$WORK/up"
    : >"$WORK/took"
    r=1
    while [ "$r" -le "$ROUNDS" ]; do
      # shellcheck disable=SC2046  # three words, split on purpose
      set -- $(ours_speed)
      echo "$1" >>"$WORK/down"
      echo "$2" >>"$WORK/up"
      echo "$3" >>"$WORK/took"
      r=$((r + 1))
    done
    echo "| $rate Mbit/s, $rtt ms | $(printf '%.0f' "$g") kbit/s | $(summary "$WORK/down" "$g")" \
      "| $(summary "$WORK/up" "$g") | $(median "$WORK/took"), $(sort -g "$WORK/took" | tail -1) |"
    cell_down
  done
  exit 0
fi
echo "| R, round trip | ping (min-max) | G | download / G | curl 4 s / G | iperf3 8 s -R / G" \
  "| upload / G | curl POST / G | iperf3 8 s / G | ours down, up (s)" \
  "| idle RTT ours (ms) | loaded RTT down: ours, ping | loaded RTT up: ours, ping |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
T_START=$(now)
for cell in $CELLS; do
  cell_up "$cell"
  # The POST body: STREAM_S seconds of G, a sparse file (read from the page cache for free).
  truncate -s "$(awk -v g="$g" -v s="$STREAM_S" 'BEGIN { printf "%d", g * 1000 / 8 * s }')" \
    "$WORK/body"
  # shellcheck disable=SC2046  # two words, split on purpose
  set -- $(idle_rtt)
  ping="$1 ms ($2-$3)"
  for f in down cdown idown up cup iup tdown tup idle ldown pdown lup pup; do
    : >"$WORK/$f"
  done
  r=1
  while [ "$r" -le "$ROUNDS" ]; do
    # shellcheck disable=SC2046  # two words, split on purpose
    set -- $(ours download)
    echo "$1" >>"$WORK/down"
    echo "$2" >>"$WORK/tdown"
    echo "$3" >>"$WORK/idle"
    echo "$4" >>"$WORK/ldown"
    echo "$5" >>"$WORK/pdown"
    curl_down "$r" >>"$WORK/cdown"
    iperf -R >>"$WORK/idown"
    # shellcheck disable=SC2046  # two words, split on purpose
    set -- $(ours upload)
    echo "$1" >>"$WORK/up"
    echo "$2" >>"$WORK/tup"
    echo "$3" >>"$WORK/idle"
    echo "$4" >>"$WORK/lup"
    echo "$5" >>"$WORK/pup"
    curl_up >>"$WORK/cup"
    iperf >>"$WORK/iup"
    r=$((r + 1))
  done
  echo "| $rate Mbit/s, $rtt ms | $ping | $(printf '%.0f' "$g") kbit/s" \
    "| $(summary "$WORK/down" "$g") | $(summary "$WORK/cdown" "$g") | $(summary "$WORK/idown" "$g")" \
    "| $(summary "$WORK/up" "$g") | $(summary "$WORK/cup" "$g") | $(summary "$WORK/iup" "$g")" \
    "| $(median "$WORK/tdown"), $(median "$WORK/tup") | $(median "$WORK/idle")" \
    "| $(median "$WORK/ldown"), $(median "$WORK/pdown") | $(median "$WORK/lup"), $(median "$WORK/pup") |"
  cell_down
done
echo
echo "matrix time: $(echo "$T_START $(now)" | awk '{ printf "%.0f", $2 - $1 }') s"
