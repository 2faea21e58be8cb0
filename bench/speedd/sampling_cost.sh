#!/bin/bash
# What the service's per-connection sampling of its download streams' TCP state costs: the held
# clients of run.sh's capacity part (100 at 100 Mbit/s, 1000 at 10, 5000 at 2), each row run in
# turn without a request number (no samples kept) and with one per four clients (the download
# test's form: every stream sampled every 50 ms and kept for its test), against one
# pelliton-speedd on loopback in a private namespace. Per row: the clients that got under 90 %
# of their rate and the service's CPU seconds per Gbit (user + system over 4 s after 3 s).
#
#   bench/speedd/sampling_cost.sh [BUILD_DIR] [ROUNDS]    (root; default build/default, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "__inner" ]; then
  build=$(cd "${1:-build/default}" && pwd)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  g++ -O2 -std=c++20 -pthread -o "$work/load_client" "$here/load_client.cpp"
  unshare -n bash "$0" __inner "$build/service/pelliton-speedd" "$work" "${2:-3}"
  exit
fi
speedd=$2 work=$3 rounds=$4
ip link set lo up
ulimit -n "$(ulimit -Hn)"
"$speedd" --listen 127.0.0.1:8080 --duration 12 --no-access-log > "$work/speedd.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
sleep 0.5
threads=$(($(nproc) / 2 > 1 ? $(nproc) / 2 : 1))
ticks() { cut -d')' -f2 "/proc/$pid/stat" | awk '{print $12 + $13}'; }

printf '%-22s %-9s %s\n' "clients" "numbers" "below 90 %, CPU s per Gbit (each round)"
for held in "100 12500000" "1000 1250000" "5000 250000"; do
  set -- $held
  clients=$1 rate=$2
  for path in "/kestrune/download.php" "/kestrune/download.php?r={n}"; do
    line=""
    for _ in $(seq 1 "$rounds"); do
      "$work/load_client" 127.0.0.1 8080 "$path" "$clients" "$rate" "$threads" 3 4 \
        > "$work/load.out" &
      lc=$!
      sleep 3
      c0=$(ticks)
      sleep 4
      c1=$(ticks)
      wait "$lc"
      line+=$(awk -v c0="$c0" -v c1="$c1" -v hz="$(getconf CLK_TCK)" '{
        for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        printf " %s, %.4f;", f["below_90pct"], (c1 - c0) / hz / f["total_gbit"] }' "$work/load.out")
      sleep 9  # the 12 s streams end before the next round
    done
    printf '%-22s %-9s %s\n' "$clients at $((rate * 8 / 1000000)) Mbit/s" \
      "$([ "$path" = "/kestrune/download.php" ] && echo none || echo "one per 4")" "$line"
  done
done
