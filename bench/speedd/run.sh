#!/bin/bash
# pelliton-speedd benchmarks, side by side in one run:
#   1. single-stream download throughput on loopback, read by curl: pelliton-speedd, a trivial
#      reference server (one 1 MiB buffer written in a loop) and nginx (sendfile on, a static
#      file), unpinned and pinned to fixed CPUs;
#   2. 100 concurrent downloads on loopback: total throughput and max/min bytes per client;
#   3. the end of a 4 s download on a veth link shaped to 10 Mbit/s, with the unsent backlog
#      adaptive (the default) and off.
# Loopback parts run in a private network namespace (unshare -n); the shaped link lives in two
# namespaces made here and removed at the end. Needs root, curl, nginx, iproute2 (ip, tc), g++.
#
#   bench/speedd/run.sh [BUILD_DIR] [ROUNDS]     (default build/default, 5 rounds)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [ "${1:-}" = "__loopback" ]; then
  shift
  inner=1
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

g++ -O2 -std=c++20 -pthread -o "$work/reference_server" "$here/reference_server.cpp"
mkdir -p "$work/www" "$work/tmp" "$work/logs"
head -c $((2 * 1024 * 1024 * 1024)) /dev/urandom > "$work/www/blob.bin"
chmod 644 "$work/www/blob.bin"
cat > "$work/nginx.conf" <<NGINX
daemon off;
master_process on;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 4096; }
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

echo "pelliton-speedd benchmarks, $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs, kernel $(uname -r)"
echo "$("$speedd" --version), $(nginx -v 2>&1), $(curl --version | head -1 | cut -d' ' -f1-2)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews every figure)"
echo
echo "Single-stream download on loopback, read by curl ($rounds rounds, 4 s each)"
unshare -n bash "$0" __loopback "$speedd" "$work/reference_server" "$work" "$rounds"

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
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
