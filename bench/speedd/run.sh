#!/bin/bash
# pelliton-speedd benchmarks, side by side in one run:
#   1. single-stream download throughput on loopback, read by curl: pelliton-speedd, a trivial
#      reference server (one 1 MiB buffer written in a loop) and nginx (sendfile on, a static
#      file), unpinned and pinned to fixed CPUs;
#   2. 100 concurrent downloads on loopback: total throughput and max/min bytes per client;
#   3. the end of a 4 s download on a veth link shaped to 10 Mbit/s, with the unsent backlog
#      adaptive (the default) and off;
#   4. capacity: pelliton-speedd directly, pelliton-speedd behind HAProxy and nginx, side by
#      side: the aggregate rate of 100 and 1000 clients reading as fast as they can, 100, 1000
#      and 5000 clients each reading at a bounded rate (held: how many get their rate), the CPU
#      seconds the server's processes spend per Gbit (and HAProxy's own cores, for what one
#      HAProxy core carries), and requests per second (wrk) for the test-site list and a
#      result page.
# Loopback parts run in a private network namespace (unshare -n); the shaped link lives in two
# namespaces made here and removed at the end. Needs root, curl, nginx, haproxy, wrk, iproute2
# (ip, tc), g++.
#
#   bench/speedd/run.sh [BUILD_DIR] [ROUNDS]     (default build/default, 5 rounds)
#   SPEEDD_BENCH_PARTS="stream shaped capacity"  (the default: all three; "stream" is parts 1
#                                                 and 2)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [ "${1:-}" = "__loopback" ]; then
  shift
  inner=1
elif [ "${1:-}" = "__capacity" ]; then
  shift
  inner=2
else
  inner=0
fi

# ---------------------------------------------------------------------------------------------
# Helpers

median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

wait_port() {  # wait_port PORT: until something accepts on 127.0.0.1:PORT
  for _ in $(seq 1 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

gbit() { awk '{printf "%.1f", $1 * 8 / 1e9}'; }

# Bytes per second of one stream read by curl; $1 = taskset prefix ("" or "taskset -c N").
one_stream() {
  local pin=$1 url=$2
  $pin curl -s -o /dev/null -w '%{speed_download}\n' "$url"
}

# nginx serves a finite file: four fetches over one kept-alive connection, about 4 s in all.
nginx_stream() {
  local pin=$1 url=$2
  $pin curl -s -w '%{size_download} %{time_total}\n' \
    -o /dev/null -o /dev/null -o /dev/null -o /dev/null "$url" "$url" "$url" "$url" |
    awk '{b += $1; t += $2} END {printf "%.0f\n", b / t}'
}

# 100 clients at once; prints "total_gbit max/min p90/p10" from each client's bytes over its
# own 4 s.
concurrent() {
  local url=$1 limit=$2 out=$3
  rm -f "$out".*
  local clients=()
  for i in $(seq 1 100); do
    curl -s -o /dev/null --max-time "$limit" -w '%{size_download} %{time_total}\n' "$url" \
      > "$out.$i" 2>/dev/null &
    clients+=($!)
  done
  wait "${clients[@]}" || true
  cat "$out".* | sort -g | awk '{b[NR] = $1; rate += $1 / $2}
    END {printf "%6.1f Gbit/s  max/min %5.2f  p90/p10 %4.2f\n", rate * 8 / 1e9, b[NR] / b[1],
      b[int(NR * 0.9)] / b[int(NR * 0.1) + 1]}'
}

# ---------------------------------------------------------------------------------------------
# Loopback parts (inside unshare -n)

if [ "$inner" = 1 ]; then
  speedd=$1 reference=$2 work=$3 rounds=$4
  ip link set lo up
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null' EXIT

  start_servers() {  # start_servers PIN: the three servers on ports 8080 (speedd), 8081, 8082
    local pin=$1
    $pin "$speedd" --listen 127.0.0.1:8080 >> "$work/speedd.log" 2>&1 &
    pids+=($!)
    $pin "$reference" 8081 4 &
    pids+=($!)
    $pin nginx -c "$work/nginx.conf" -p "$work" &
    pids+=($!)
    wait_port 8080 && wait_port 8081 && wait_port 8082
  }
  stop_servers() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
  }

  for mode in unpinned pinned; do
    if [ "$mode" = pinned ]; then
      server_pin="taskset -c 2"
      client_pin="taskset -c 6"
    else
      server_pin=""
      client_pin=""
    fi
    start_servers "$server_pin"
    : > "$work/s.$mode"; : > "$work/r.$mode"; : > "$work/n.$mode"
    for round in $(seq 1 "$rounds"); do
      s=$(one_stream "$client_pin" "http://127.0.0.1:8080/kestrune/download.php?r=$round")
      r=$(one_stream "$client_pin" "http://127.0.0.1:8081/x")
      n=$(nginx_stream "$client_pin" "http://127.0.0.1:8082/blob.bin")
      echo "$s" >> "$work/s.$mode"; echo "$r" >> "$work/r.$mode"; echo "$n" >> "$work/n.$mode"
      printf '  %-8s round %d: speedd %5s  reference %5s  nginx %5s Gbit/s\n' "$mode" "$round" \
        "$(echo "$s" | gbit)" "$(echo "$r" | gbit)" "$(echo "$n" | gbit)"
    done
    stop_servers
    ms=$(median < "$work/s.$mode"); mr=$(median < "$work/r.$mode"); mn=$(median < "$work/n.$mode")
    printf '  %-8s median:  speedd %5s  reference %5s  nginx %5s Gbit/s;  speedd/nginx %.2f  speedd/reference %.2f\n' \
      "$mode" "$(echo "$ms" | gbit)" "$(echo "$mr" | gbit)" "$(echo "$mn" | gbit)" \
      "$(echo "$ms $mn" | awk '{print $1 / $2}')" "$(echo "$ms $mr" | awk '{print $1 / $2}')"
  done

  echo
  echo "100 concurrent curl downloads (4 s each): total, and bytes per client max/min and p90/p10"
  start_servers ""
  for round in $(seq 1 3); do
    s=$(concurrent "http://127.0.0.1:8080/kestrune/download.php?r=1" 20 "$work/c")
    r=$(concurrent "http://127.0.0.1:8081/x" 20 "$work/c")
    n=$(concurrent "http://127.0.0.1:8082/blob.bin" 4 "$work/c")
    printf '  round %d  speedd    %s\n' "$round" "$s"
    printf '  round %d  reference %s\n' "$round" "$r"
    printf '  round %d  nginx     %s\n' "$round" "$n"
  done
  stop_servers
  exit 0
fi

# ---------------------------------------------------------------------------------------------
# Capacity (inside unshare -n): speedd on 8080, HAProxy on 8081 in front of it, nginx on 8082.

if [ "$inner" = 2 ]; then
  speedd=$1 client=$2 work=$3 rounds=$4
  ip link set lo up
  # Every client holds a descriptor, and so does every server (HAProxy two per client).
  ulimit -n "$(ulimit -Hn)"
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null' EXIT
  "$speedd" --listen 127.0.0.1:8080 --duration 12 --no-access-log > "$work/cap-speedd.log" 2>&1 &
  speedd_pid=$!
  pids+=($!)
  haproxy -db -f "$work/haproxy.cfg" > "$work/cap-haproxy.log" 2>&1 &
  haproxy_pid=$!
  pids+=($!)
  nginx -c "$work/nginx.conf" -p "$work" &
  nginx_pid=$!
  pids+=($!)
  wait_port 8080 && wait_port 8081 && wait_port 8082
  nginx_all="$nginx_pid $(ps -o pid= --ppid "$nginx_pid" | tr '\n' ' ')"
  threads=$(( $(nproc) / 2 > 1 ? $(nproc) / 2 : 1 ))

  # CPU ticks (user + system) of the given processes, every thread counted.
  ticks() {
    local t=0 p
    for p in "$@"; do
      t=$((t + $(cut -d')' -f2 "/proc/$p/stat" | awk '{print $12 + $13}')))
    done
    echo "$t"
  }
  # load NAME PORT PATH CLIENTS RATE_BYTES WARMUP SECONDS PIDS...: one line of figures,
  # "gbit below early connected cpu_s_per_gbit last_cores" (CPU seconds of PIDS per Gbit moved;
  # the cores the last of PIDS used over the window, HAProxy's own for the HAProxy rows)
  load() {
    local name=$1 port=$2 path=$3 clients=$4 rate=$5 warmup=$6 seconds=$7
    shift 7
    local c0 c1 out
    "$client" 127.0.0.1 "$port" "$path" "$clients" "$rate" "$threads" "$warmup" "$seconds" \
      > "$work/load.out" &
    local lc=$!
    # The CPU over the clients' counting window only.
    sleep "$warmup"
    local last=${*: -1}
    c0=$(ticks "$@")
    l0=$(ticks "$last")
    sleep "$seconds"
    c1=$(ticks "$@")
    l1=$(ticks "$last")
    wait "$lc"
    awk -v c0="$c0" -v c1="$c1" -v l0="$l0" -v l1="$l1" -v hz="$(getconf CLK_TCK)" \
      -v secs="$seconds" '{
        for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        cores = (c1 - c0) / hz / secs
        printf "%s %s %s %s %.4f %.2f\n", f["total_gbit"], f["below_90pct"], f["ended_early"],
          f["connected"], (f["total_gbit"] > 0 ? cores / f["total_gbit"] : 0),
          (l1 - l0) / hz / secs }' "$work/load.out"
  }
  dl_speedd=/kestrune/download.php?r=1
  # name port path pids: the three servers
  servers=("speedd 8080 $dl_speedd $speedd_pid" "haproxy 8081 $dl_speedd $speedd_pid $haproxy_pid"
           "nginx 8082 /blob.bin $nginx_all")
  : > "$work/capacity"
  for round in $(seq 1 "$rounds"); do
    for clients in 100 1000; do
      for server in "${servers[@]}"; do
        set -- $server
        name=$1 port=$2 path=$3
        shift 3
        r=$(load "$name" "$port" "$path" "$clients" 0 1 3 "$@")
        echo "free $clients $name $r" >> "$work/capacity"
        echo "  round $round  $clients clients reading freely  $name: $r"
      done
    done
    # Held: 100 at 100 Mbit/s, 1000 at 10, 5000 at 2 (10 Gbit/s in all each time).
    for held in "100 12500000" "1000 1250000" "5000 250000"; do
      set -- $held
      clients=$1 rate=$2
      for server in "${servers[@]}"; do
        set -- $server
        name=$1 port=$2 path=$3
        shift 3
        r=$(load "$name" "$port" "$path" "$clients" "$rate" 3 4 "$@")
        echo "held $clients $name $r" >> "$work/capacity"
        echo "  round $round  $clients clients at $((rate * 8 / 1000000)) Mbit/s  $name: $r"
      done
    done
    for page in list result; do
      for server in speedd haproxy nginx; do
        case "$server:$page" in
          speedd:list) url=http://127.0.0.1:8080/kestrune/testsites.php ;;
          haproxy:list) url=http://127.0.0.1:8081/kestrune/testsites.php ;;
          nginx:list) url=http://127.0.0.1:8082/testsites.txt ;;
          speedd:result) url="http://127.0.0.1:8080/kestrune/download-result.php?kbps=54321.5" ;;
          haproxy:result) url="http://127.0.0.1:8081/kestrune/download-result.php?kbps=54321.5" ;;
          nginx:result) url=http://127.0.0.1:8082/result.html ;;
        esac
        rps=$(wrk -t "$threads" -c 64 -d 3s "$url" | awk '/^Requests\/sec:/ {print $2}')
        echo "rps $page $server $rps" >> "$work/capacity"
        echo "  round $round  requests per second, $page, $server: $rps"
      done
    done
  done

  # Medians and spread (min to max over the rounds).
  stats() {  # values on stdin: "median (min-max)"
    sort -g | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
      printf "%s (%s-%s)", m, v[1], v[NR]}'
  }
  echo
  echo "Summary over $rounds rounds: median (min-max)"
  for clients in 100 1000; do
    for name in speedd haproxy nginx; do
      printf '  %4d clients reading freely, %-7s  %s Gbit/s, %s CPU s per Gbit\n' "$clients" "$name" \
        "$(awk -v c="$clients" -v n="$name" '$1 == "free" && $2 == c && $3 == n {print $4}' "$work/capacity" | stats)" \
        "$(awk -v c="$clients" -v n="$name" '$1 == "free" && $2 == c && $3 == n {print $8}' "$work/capacity" | stats)"
    done
  done
  for clients in 100 1000 5000; do
    for name in speedd haproxy nginx; do
      printf '  %4d clients held,           %-7s  %s Gbit/s, below 90%%: %s, ended early: %s, connected: %s, %s CPU s per Gbit\n' \
        "$clients" "$name" \
        "$(awk -v c="$clients" -v n="$name" '$1 == "held" && $2 == c && $3 == n {print $4}' "$work/capacity" | stats)" \
        "$(awk -v c="$clients" -v n="$name" '$1 == "held" && $2 == c && $3 == n {print $5}' "$work/capacity" | stats)" \
        "$(awk -v c="$clients" -v n="$name" '$1 == "held" && $2 == c && $3 == n {print $6}' "$work/capacity" | stats)" \
        "$(awk -v c="$clients" -v n="$name" '$1 == "held" && $2 == c && $3 == n {print $7}' "$work/capacity" | stats)" \
        "$(awk -v c="$clients" -v n="$name" '$1 == "held" && $2 == c && $3 == n {print $8}' "$work/capacity" | stats)"
    done
  done
  # What one HAProxy core carries: Gbit/s and clients per core of HAProxy's own CPU.
  for kind in free held; do
    for clients in 100 1000 5000; do
      awk -v k="$kind" -v c="$clients" '$1 == k && $2 == c && $3 == "haproxy" && $9 > 0 {
          print $4 / $9, c / $9, $9 }' "$work/capacity" > "$work/percore"
      [ -s "$work/percore" ] || continue
      printf '  %4d clients %-5s through HAProxy: HAProxy cores %s, Gbit/s per core %s, clients per core %s\n' \
        "$clients" "$kind" "$(cut -d' ' -f3 "$work/percore" | stats)" \
        "$(cut -d' ' -f1 "$work/percore" | stats)" "$(cut -d' ' -f2 "$work/percore" | stats)"
    done
  done
  for page in list result; do
    for name in speedd haproxy nginx; do
      printf '  requests per second, %-6s %-7s  %s\n' "$page" "$name" \
        "$(awk -v p="$page" -v n="$name" '$1 == "rps" && $2 == p && $3 == n {print $4}' "$work/capacity" | stats)"
    done
  done
  echo "  pelliton-speedd's peak resident memory: $(awk '/VmHWM/ {print $2, $3}' "/proc/$speedd_pid/status")"
  exit 0
fi

# ---------------------------------------------------------------------------------------------
# Outer part: build, prepare, run the loopback parts, then the shaped link.

build=${1:-$repo/build/default}
rounds=${2:-5}
speedd=$build/service/pelliton-speedd
[ -x "$speedd" ] || { echo "no $speedd: build the pelliton-speedd target first" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "run as root (network namespaces)" >&2; exit 1; }

work=$(mktemp -d /tmp/speedd-bench.XXXXXX)
chmod 755 "$work"
ns_server="speedd-bench-srv-$$"
ns_client="speedd-bench-cli-$$"
cleanup() {
  ip netns pids "$ns_server" 2>/dev/null | xargs -r kill 2>/dev/null || true
  ip netns pids "$ns_client" 2>/dev/null | xargs -r kill 2>/dev/null || true
  ip netns del "$ns_server" 2>/dev/null || true
  ip netns del "$ns_client" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

parts=${SPEEDD_BENCH_PARTS:-stream shaped capacity}
want() { case " $parts " in *" $1 "*) return 0 ;; esac; return 1; }

g++ -O2 -std=c++20 -pthread -o "$work/reference_server" "$here/reference_server.cpp"
g++ -O2 -std=c++20 -pthread -o "$work/load_client" "$here/load_client.cpp"
mkdir -p "$work/www" "$work/tmp" "$work/logs"
head -c $((2 * 1024 * 1024 * 1024)) /dev/urandom > "$work/www/blob.bin"
chmod 644 "$work/www/blob.bin"
cat > "$work/nginx.conf" <<NGINX
daemon off;
master_process on;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/logs/error.log;
worker_rlimit_nofile 20000;
events { worker_connections 8192; }
http {
  sendfile on;
  tcp_nopush on;
  access_log off;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:8082;
    root $work/www;
  }
}
NGINX
# What nginx serves beside the service's list and result page: the same bytes as static files.
printf 'http://127.0.0.1:8080/kestrune/download.php?r=|http://127.0.0.1:8080/kestrune/upload.php?r=' \
  > "$work/www/testsites.txt"
# The transfers' HAProxy, as docs/haproxy/transfers.cfg has it, on loopback with one instance.
cat > "$work/haproxy.cfg" <<HAPROXY
global
    maxconn 9000
    tune.bufsize 65536
defaults
    mode http
    maxconn 9000
    timeout connect 2s
    timeout client 30s
    timeout server 30s
    timeout http-request 10s
    timeout http-keep-alive 10s
frontend speed
    bind 127.0.0.1:8081
    default_backend speedd
backend speedd
    http-reuse safe
    server s1 127.0.0.1:8080
HAPROXY

echo "pelliton-speedd benchmarks, $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs, kernel $(uname -r)"
echo "$("$speedd" --version), $(nginx -v 2>&1), $(curl --version | head -1 | cut -d' ' -f1-2)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews every figure)"
if want capacity; then
  # The result page nginx serves: pelliton-speedd's own, fetched once in a namespace of its own.
  unshare -n bash -c 'ip link set lo up; "$1" --listen 127.0.0.1:8080 --no-access-log >/dev/null &
    p=$!; for _ in $(seq 1 100); do curl -sf -o "$2" "http://127.0.0.1:8080/kestrune/download-result.php?kbps=54321.5" && break; sleep 0.05; done
    kill $p' _ "$speedd" "$work/www/result.html"
  echo
  echo "Capacity on loopback: pelliton-speedd directly, behind HAProxy ($(haproxy -v | head -1 | cut -d' ' -f3)) and nginx; 3 rounds"
  echo "(each line: Gbit/s, clients below 90% of their rate, clients whose stream ended early, clients connected, CPU s per Gbit)"
  unshare -n bash "$0" __capacity "$speedd" "$work/load_client" "$work" 3
fi

if want stream; then
echo
echo "Single-stream download on loopback, read by curl ($rounds rounds, 4 s each)"
unshare -n bash "$0" __loopback "$speedd" "$work/reference_server" "$work" "$rounds"
fi

if want shaped; then
echo
echo "4 s download over a veth link shaped with tbf: when the body ends, as curl sees it"
ip netns add "$ns_server"
ip netns add "$ns_client"
ip -n "$ns_server" link add veth-s type veth peer name veth-c netns "$ns_client"
ip -n "$ns_server" addr add 10.231.0.1/30 dev veth-s
ip -n "$ns_client" addr add 10.231.0.2/30 dev veth-c
ip -n "$ns_server" link set lo up
ip -n "$ns_client" link set lo up
ip -n "$ns_server" link set veth-s up
ip -n "$ns_client" link set veth-c up

# rate and unsent-backlog setting; "off" shows what the kernel's defaults alone would do.
for run in "10mbit auto" "10mbit off" "1mbit auto" "1mbit off" "100mbit auto"; do
  set -- $run
  rate=$1 lowat=$2
  # The server's direction carries the data: shaped there.
  ip netns exec "$ns_server" tc qdisc replace dev veth-s root tbf rate "$rate" burst 16kb \
    latency 50ms
  ip netns exec "$ns_server" "$speedd" --listen 10.231.0.1:8080 --notsent-lowat "$lowat" \
    > "$work/shaped.log" 2>&1 &
  spid=$!
  sleep 0.5
  for round in 1 2 3; do
    ip netns exec "$ns_client" curl -s -o /dev/null \
      -w '%{time_pretransfer} %{time_total} %{size_download}\n' \
      "http://10.231.0.1:8080/kestrune/download.php?r=$round" |
      awk -v rate="$rate" -v mode="$lowat" -v round="$round" '{d = $2 - $1;
        printf "  %-7s notsent-lowat %-4s round %d: body took %.3f s (%+.3f s), %.2f Mbit/s\n",
          rate, mode, round, d, d - 4, $3 * 8 / d / 1e6}'
  done
  kill "$spid"
  wait "$spid" 2>/dev/null || true
done
fi
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
