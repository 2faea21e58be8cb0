#!/bin/sh
# Client efficiency: our download estimate beside curl's speed_download for the same URL and
# stream length, both against pelliton-speedd on loopback, alternating, in a private network
# namespace (nothing leaves it). On loopback the client is the bottleneck, so the figures also
# give each client's CPU cost: megabytes received per CPU-second (user + system).
# Usage: client_efficiency.sh BUILD_DIR [ROUNDS]
set -eu

if [ "${PELLITON_BENCH_IN_NS:-}" != 1 ]; then
  export PELLITON_BENCH_IN_NS=1
  exec unshare -n "$0" "$@"
fi

BUILD=$(cd "${1:?usage: $0 BUILD_DIR [ROUNDS]}" && pwd)
ROUNDS=${2:-7}
SPEEDD="$BUILD/service/pelliton-speedd"
CLI="$BUILD/src/app/pelliton-cli"
WORK=$(mktemp -d)
trap 'kill "$SPEEDD_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT

ip link set lo up
# Service and client on CPUs of their own, so they do not take turns on one core.
SERVER_CPUS=${PELLITON_BENCH_SERVER_CPUS:-2,3}
CLIENT_CPU=${PELLITON_BENCH_CLIENT_CPU:-5}
taskset -c "$SERVER_CPUS" "$SPEEDD" --listen 127.0.0.1:8080 --duration 4 --threads 2 \
  >"$WORK/speedd.log" 2>&1 &
SPEEDD_PID=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do
  curl -s -o /dev/null http://127.0.0.1:8080/kestrune/testsites.php && break
  sleep 0.2
done

# The result page is handed to this stand-in instead of a browser.
printf '#!/bin/sh\nexit 0\n' >"$WORK/opener"
chmod +x "$WORK/opener"
export PELLITON_SPEED_HOST=127.0.0.1:8080 PELLITON_URL_OPENER="$WORK/opener"

# Bytes of the latest download stream, from the service's access log.
last_stream_bytes() {
  grep '/kestrune/download.php' "$WORK/speedd.log" | tail -n 1 | awk '{ print $(NF - 1) }'
}
cpu_seconds() { awk '{ print $1 + $2 }' "$WORK/time"; }

echo "round ours_kbps curl_kbps ratio ours_MB_per_cpu_s curl_MB_per_cpu_s"
i=1
while [ "$i" -le "$ROUNDS" ]; do
  o=$(taskset -c "$CLIENT_CPU" /usr/bin/time -f '%U %S' -o "$WORK/time" "$CLI" download |
    sed -n 's/^Download speed was estimated at \([0-9.]*\) kbps\.$/\1/p')
  sleep 0.2
  ob=$(last_stream_bytes)
  oc=$(cpu_seconds)
  c=$(taskset -c "$CLIENT_CPU" /usr/bin/time -f '%U %S' -o "$WORK/time" curl -s -o /dev/null -w '%{speed_download}' \
    "http://127.0.0.1:8080/kestrune/download.php?r=$i" | awk '{ printf "%.6f", $1 * 8 / 1000 }')
  sleep 0.2
  cb=$(last_stream_bytes)
  cc=$(cpu_seconds)
  echo "$i $o $c $ob $oc $cb $cc" |
    awk '{ printf "%d %.0f %.0f %.3f %.0f %.0f\n", $1, $2, $3, $2 / $3, $4 / 1e6 / $5, $6 / 1e6 / $7 }'
  i=$((i + 1))
done | tee "$WORK/rounds"
for col in 2 3 4 5 6; do
  sort -k"$col" -g "$WORK/rounds" | awk -v c="$col" -v n="$ROUNDS" 'NR == int((n + 1) / 2) {
    split("- ours_kbps curl_kbps ratio ours_MB_per_cpu_s curl_MB_per_cpu_s", name, " ")
    print "median", name[c], $c }'
done
