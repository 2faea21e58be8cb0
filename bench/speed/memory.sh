#!/bin/sh
# Memory and wall time of the speed test: the peak resident memory (GNU time's "Maximum
# resident set size") and the wall time of `pelliton-cli download` and `pelliton-cli upload`
# against pelliton-speedd, beside curl moving the same number of bytes to and from the same
# service in the same run, in interleaved rounds:
#   ours       pelliton-cli download, then upload (PELLITON_SPEED_HOST pointing at the service);
#              the bytes each moved are the service's own counts (its /metrics, sent or
#              received, before and after)
#   curl down  four curl processes at once, each fetching a quarter of what our download moved
#              from a second pelliton-speedd started with --size for that length
#   curl up    four curl processes at once, each POSTing (chunked) a quarter of what our upload
#              moved to the service's upload address, a sparse file as the body
# Per row, medians of the rounds with their range; also the share of our bytes curl moved (the
# service takes an upload body for 10 s at most) and curl's bytes per wall second over ours.
# Four processes, because one curl with --parallel sends its uploads from one thread at about
# 400 MB/s in all on loopback; GNU time's peak for the four is the largest single process's.
# Rows: RATE_MBIT (two namespaces of this script's own joined by a veth pair, each end's egress
# shaped with tbf by delay_link.sh) or "lo" (service and client in one namespace of its own
# holding only its loopback, unshaped). Nothing leaves the namespaces. Needs root.
#
# Usage: memory.sh BUILD_DIR [ROW ...]      (default rows: 100 1000 lo)
# PELLITON_BENCH_ROUNDS (default 5) rounds per row.
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [RATE_MBIT|lo ...]}" && pwd)
shift
ROWS=${*:-100 1000 lo}
SPEEDD="$BUILD/service/pelliton-speedd"
CLI="$BUILD/src/app/pelliton-cli"
ROUNDS=${PELLITON_BENCH_ROUNDS:-5}
# Names carry this run's pid: a second run beside this one leaves its namespaces alone, and
# sweeps up only those of runs that are gone.
TAG=pmem$$
WIRE=$TAG-wire
STREAM_S=4
WORK=""
PIDS=""
SIZED=""

for tool in "$SPEEDD" "$CLI" /usr/bin/time; do
  [ -x "$tool" ] || { echo "$0: $tool is not built or not installed" >&2; exit 1; }
done
for tool in curl tc truncate; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps --tests)" >&2; exit 1; }
done

stop_sized() {
  if [ -n "$SIZED" ]; then
    kill "$SIZED" 2>/dev/null || true
    wait "$SIZED" 2>/dev/null || true
  fi
  SIZED=""
}
stop_servers() {
  stop_sized
  for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done
  for pid in $PIDS; do wait "$pid" 2>/dev/null || true; done
  PIDS=""
}
drop_namespaces() {
  "$HERE/delay_link.sh" down "$WIRE"
  for role in srv cli lo; do ip netns del "$TAG-$role" 2>/dev/null || true; done
}
cleanup() {
  stop_servers
  drop_namespaces
  if [ -n "$WORK" ]; then rm -rf "$WORK"; fi
}
# What runs that were killed left behind.
sweep() {
  ip netns list | sed -n 's/^pmem\([0-9]*\)-\(srv\|cli\|lo\|wire\)\( .*\)\{0,1\}$/\1 \2/p' |
    while read -r pid role; do
      if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q 'memory\.sh'; then continue; fi
      if [ "$role" = wire ]; then
        "$HERE/delay_link.sh" down "pmem$pid-wire"
      else
        ip netns pids "pmem$pid-$role" | xargs -r kill 2>/dev/null || true
        ip netns del "pmem$pid-$role" 2>/dev/null || true
      fi
    done
  for dir in "${TMPDIR:-/tmp}"/pmem*.*; do
    [ -d "$dir" ] || continue
    pid=${dir##*/pmem}
    pid=${pid%%.*}
    if ! tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q 'memory\.sh'; then rm -rf "$dir"; fi
  done
}
sweep
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
WORK=$(mktemp -d "${TMPDIR:-/tmp}/$TAG.XXXXXX")
printf '#!/bin/sh\nexit 0\n' >"$WORK/opener"
chmod +x "$WORK/opener"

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

# make_row ROW: the namespaces and addresses of one row (SRV, CLN, SRV_IP).
make_row() {
  if [ "$1" = lo ]; then
    SRV=$TAG-lo
    CLN=$SRV
    SRV_IP=127.0.0.1
    ip netns add "$SRV"
    ip -n "$SRV" link set lo up
    ip netns exec "$SRV" sysctl -q -w net.ipv4.tcp_no_metrics_save=1
    return
  fi
  SRV=$TAG-srv
  CLN=$TAG-cli
  SRV_IP=10.231.79.1
  ip netns add "$SRV"
  ip netns add "$CLN"
  for ns in "$SRV" "$CLN"; do
    ip -n "$ns" link set lo up
    # Every connection starts afresh, as a new user's would.
    ip netns exec "$ns" sysctl -q -w net.ipv4.tcp_no_metrics_save=1
  done
  "$HERE/delay_link.sh" up "$WIRE" "$1" 0 "$SRV" s0 "$CLN" c0
  ip -n "$SRV" addr add "$SRV_IP/24" dev s0
  ip -n "$CLN" addr add 10.231.79.2/24 dev c0
}

start_service() {
  ip netns exec "$SRV" "$SPEEDD" --listen "$SRV_IP:8080" --admin-listen "$SRV_IP:9100" \
    --duration "$STREAM_S" --no-access-log >>"$WORK/speedd.log" 2>&1 &
  PIDS="$PIDS $!"
  SERVICE=$!
  wait_port "$SRV_IP" 8080
  wait_port "$SRV_IP" 9100
}

# counter NAME: the service's counter, read from its admin address inside its own namespace.
counter() {
  ip netns exec "$SRV" curl -s --max-time 5 "http://$SRV_IP:9100/metrics" |
    awk -v n="pelliton_speedd_$1_bytes_total" '$1 == n { printf "%.0f", $2 }'
}

# timed NS FILE COMMAND...: runs COMMAND in NS under GNU time, its peak (KiB) and wall time
# (s) to FILE, standard output to stdout.
timed() {
  ns=$1 out=$2
  shift 2
  timeout 90 ip netns exec "$ns" /usr/bin/time -o "$out" -f '%M %e' "$@" || true
  [ -s "$out" ] || echo "nan nan" >"$out"
  # GNU time writes "Command exited with non-zero status N" first when it did.
  tail -n 1 "$out" >"$out.last" && mv "$out.last" "$out"
}

# ours DIRECTION COUNTER: the bytes the service counted for our test, its peak and wall time
# appended to the row's files; the estimate line must be there, or the round counts as nan.
ours() {
  before=$(counter "$2")
  line=$(timed "$CLN" "$WORK/t" env PELLITON_SPEED_HOST="$SRV_IP:8080" \
    PELLITON_URL_OPENER="$WORK/opener" "$CLI" "$1" 2>>"$WORK/cli.log" |
    tr -d '\r' | grep -c 'speed was estimated at [0-9.]* kbps\.$' || true)
  after=$(counter "$2")
  if [ "$line" = 1 ]; then read -r kib secs <"$WORK/t"; else kib=nan secs=nan; fi
  echo "$((after - before))"
  echo "$kib" >>"$WORK/$1.kib"
  echo "$secs" >>"$WORK/$1.s"
}

# curl_down BYTES: four curl processes at once, each a quarter of BYTES from a service sized
# for it; the share of BYTES they got appended to cdown.moved.
curl_down() {
  quarter=$(($1 / 4))
  ip netns exec "$SRV" "$SPEEDD" --listen "$SRV_IP:8082" --size "$quarter" --no-access-log \
    >>"$WORK/sized.log" 2>&1 &
  SIZED=$!
  wait_port "$SRV_IP" 8082
  url="http://$SRV_IP:8082/kestrune/download.php?r=$r"
  timed "$CLN" "$WORK/t" sh -c "for i in 1 2 3 4; do
    curl -s -o /dev/null --max-time 60 -w '%{size_download}\n' '$url' & done; wait" >"$WORK/got"
  stop_sized
  read -r kib secs <"$WORK/t"
  echo "$kib" >>"$WORK/cdown.kib"
  echo "$secs" >>"$WORK/cdown.s"
  awk -v want="$((quarter * 4))" '{ s += $1 } END { printf "%.4f\n", s / want }' "$WORK/got" \
    >>"$WORK/cdown.moved"
}

# curl_up BYTES: four curl processes at once, each POSTing a quarter of BYTES (chunked, as
# our client sends) to the service; the share of BYTES the receipts name appended to cup.moved.
curl_up() {
  quarter=$(($1 / 4))
  rm -f "$WORK/body"
  truncate -s "$quarter" "$WORK/body"
  url="http://$SRV_IP:8080/kestrune/upload.php?r=$r"
  timed "$CLN" "$WORK/t" sh -c "for i in 1 2 3 4; do
    curl -s --max-time 60 -X POST -H 'Transfer-Encoding: chunked' -H 'Expect:' \
      -H 'Content-Type: application/octet-stream' -T '$WORK/body' '$url' & done; wait" \
    >"$WORK/got"
  rm -f "$WORK/body"
  read -r kib secs <"$WORK/t"
  echo "$kib" >>"$WORK/cup.kib"
  echo "$secs" >>"$WORK/cup.s"
  sed -n 's/^received=\([0-9]*\)$/\1/p' "$WORK/got" |
    awk -v want="$((quarter * 4))" '{ s += $1 } END { printf "%.4f\n", s / want }' >>"$WORK/cup.moved"
}

# summary FILE SCALE DIGITS: "median (min-max)" of FILE's values times SCALE.
summary() {
  sort -g "$1" | awk -v k="$2" -v d="$3" '
    $1 != "nan" { v[++n] = $1 * k }
    END {
      if (n == 0) { printf "n/a"; exit }
      f = "%." d "f"
      fmt = f " (" f "-" f ")"
      printf fmt, v[int((n + 1) / 2)], v[1], v[n]
    }'
}
# KiB to MB of 10^6 bytes, the stricter reading of a limit in MB.
MB=0.001024

echo "cores: $(nproc) ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), memory:" \
  "$(awk '/^MemTotal/ { printf "%.1f GB", $2 / 1e6 }' /proc/meminfo), rounds per row: $ROUNDS," \
  "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| link | download moved (MB) | ours download: wall (s) | peak (MB) | curl x4: wall (s)" \
  "| peak (MB) | upload moved (MB) | ours upload: wall (s) | peak (MB) | curl x4: wall (s)" \
  "| peak (MB) | curl moved / ours: down, up | curl pace / ours: down, up | service peak (MB)" \
  "| load |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
T_START=$(now)
for row in $ROWS; do
  case "$row" in lo) name="loopback" ;; *[!0-9]* | '') echo "$0: bad row $row" >&2; exit 2 ;;
    *) name="$row Mbit/s" ;; esac
  make_row "$row"
  start_service
  for f in download.kib download.s upload.kib upload.s cdown.kib cdown.s cup.kib cup.s \
    cdown.moved cup.moved down.bytes up.bytes; do
    : >"$WORK/$f"
  done
  load0=$(cut -d' ' -f1 /proc/loadavg)
  r=1
  while [ "$r" -le "$ROUNDS" ]; do
    down=$(ours download sent)
    echo "$down" >>"$WORK/down.bytes"
    curl_down "$down"
    up=$(ours upload received)
    echo "$up" >>"$WORK/up.bytes"
    curl_up "$up"
    r=$((r + 1))
  done
  # Bytes per wall second, curl's over ours, per round: moved share x our time / curl's.
  paste "$WORK/cdown.moved" "$WORK/download.s" "$WORK/cdown.s" |
    awk '{ print ($2 == "nan" || $3 == "nan") ? "nan" : $1 * $2 / $3 }' >"$WORK/down.pace"
  paste "$WORK/cup.moved" "$WORK/upload.s" "$WORK/cup.s" |
    awk '{ print ($2 == "nan" || $3 == "nan") ? "nan" : $1 * $2 / $3 }' >"$WORK/up.pace"
  hwm=$(awk '/^VmHWM/ { printf "%.1f", $2 * 1.024 / 1000 }' "/proc/$SERVICE/status")
  echo "| $name | $(summary "$WORK/down.bytes" 1e-6 0)" \
    "| $(summary "$WORK/download.s" 1 2) | $(summary "$WORK/download.kib" $MB 1)" \
    "| $(summary "$WORK/cdown.s" 1 2) | $(summary "$WORK/cdown.kib" $MB 1)" \
    "| $(summary "$WORK/up.bytes" 1e-6 0)" \
    "| $(summary "$WORK/upload.s" 1 2) | $(summary "$WORK/upload.kib" $MB 1)" \
    "| $(summary "$WORK/cup.s" 1 2) | $(summary "$WORK/cup.kib" $MB 1)" \
    "| $(summary "$WORK/cdown.moved" 1 3), $(summary "$WORK/cup.moved" 1 3)" \
    "| $(summary "$WORK/down.pace" 1 2), $(summary "$WORK/up.pace" 1 2) | $hwm" \
    "| $load0-$(cut -d' ' -f1 /proc/loadavg) |"
  stop_servers
  drop_namespaces
done
echo
echo "run time: $(echo "$T_START $(now)" | awk '{ printf "%.0f", $2 - $1 }') s"
