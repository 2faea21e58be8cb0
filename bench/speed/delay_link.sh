#!/bin/sh
# A link between two existing network namespaces with a round-trip delay and a rate, for the
# speed benchmarks and the lab. The kernel here has no netem, so a delay comes from VDE: each
# end namespace runs a vde_switch that owns the end's tap interface, and a wirefilter in a
# namespace of its own (named NAME) joins the two switches and holds every frame for half the
# round trip in each direction. The rate is a token bucket (tc tbf) on each end's egress.
# With a round trip of 0 the ends are a plain veth pair (wirefilter is single-threaded and
# would cap the rate long before 1 Gbit/s).
#
# Usage: delay_link.sh up NAME RATE_MBIT RTT_MS NS_A IF_A NS_B IF_B
#        delay_link.sh down NAME
# RATE_MBIT 0: no shaping. RTT_MS is whole milliseconds, wirefilter's unit (an odd round trip
# is split one ms longer from A to B than back).
# The interfaces come up without addresses. down removes everything up made and never fails;
# up removes what it made when it fails. Needs root.
# State (the switches' sockets, pid files) lives in ${TMPDIR:-/tmp}/pelliton-NAME.
# DELAY_LINK_LOSS (a percentage, decimals allowed) makes the wirefilter lose that share of the
# frames in each direction, also with a round trip of 0.
set -eu

usage() {
  echo "usage: $0 up NAME RATE_MBIT RTT_MS NS_A IF_A NS_B IF_B | down NAME" >&2
  exit 2
}

state_dir() { echo "${TMPDIR:-/tmp}/pelliton-$1"; }

# Kills the daemon whose pid file is $1, if it still runs from this link's state folder (a pid
# file can outlive its process and the number be reused).
stop_daemon() {
  [ -f "$1" ] || return 0
  pid=$(cat "$1" 2>/dev/null || true)
  case "$pid" in '' | *[!0-9]*) return 0 ;; esac
  if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF "$2"; then
    kill "$pid" 2>/dev/null || true
    i=0
    while [ -d "/proc/$pid" ] && [ "$i" -lt 20 ]; do sleep 0.05; i=$((i + 1)); done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

down() {
  name=$1
  dir=$(state_dir "$name")
  if [ -d "$dir" ]; then
    stop_daemon "$dir/wire.pid" "$dir"
    stop_daemon "$dir/a.pid" "$dir"
    stop_daemon "$dir/b.pid" "$dir"
    # A veth pair (round trip 0) outlives the script: remove its first end, the peer goes with it.
    if [ -f "$dir/veth" ]; then
      read -r ns ifname <"$dir/veth" || true
      ip -n "$ns" link del "$ifname" 2>/dev/null || true
    fi
  fi
  if ip netns list 2>/dev/null | awk '{ print $1 }' | grep -qxF "$name"; then
    ip netns del "$name" 2>/dev/null || true
  fi
  rm -rf "$dir"
}

# Waits (at most 5 s) until interface $2 exists in namespace $1.
wait_link() {
  i=0
  until ip -n "$1" link show "$2" >/dev/null 2>&1; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then
      echo "$0: $2 did not appear in $1" >&2
      return 1
    fi
    sleep 0.05
  done
}

wait_file() {
  i=0
  until [ -e "$1" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then
      echo "$0: $1 did not appear" >&2
      return 1
    fi
    sleep 0.05
  done
}

shape() {
  ns=$1 ifname=$2 rate=$3
  # The bucket holds 4 ms of the rate (at least 16 KB): enough for the kernel's timer to keep
  # the rate, small beside a stream of seconds.
  burst=$((rate * 1000000 / 8 / 250))
  if [ "$burst" -lt 16384 ]; then burst=16384; fi
  tc -n "$ns" qdisc replace dev "$ifname" root tbf rate "${rate}mbit" burst "$burst" latency 50ms
}

up() {
  [ $# -eq 7 ] || usage
  name=$1 rate=$2 rtt=$3 ns_a=$4 if_a=$5 ns_b=$6 if_b=$7
  case "$name" in '' | *[!A-Za-z0-9_.-]*) usage ;; esac
  case "$rate" in '' | *[!0-9]*) usage ;; esac
  case "$rtt" in '' | *[!0-9]*) usage ;; esac
  dir=$(state_dir "$name")
  down "$name"
  trap 'down "$name"' EXIT
  trap 'exit 1' INT TERM HUP
  mkdir -p "$dir"

  loss=${DELAY_LINK_LOSS:-0}
  case "$loss" in '' | *[!0-9.]*) usage ;; esac
  filter=""
  if [ "$rtt" -gt 0 ]; then filter="-d LR$(((rtt + 1) / 2)) -d RL$((rtt / 2))"; fi
  if [ "$loss" != 0 ]; then filter="$filter -l $loss"; fi
  if [ -z "$filter" ]; then
    echo "$ns_a $if_a" >"$dir/veth"
    ip link add "$if_a" netns "$ns_a" type veth peer name "$if_b" netns "$ns_b"
  else
    ip netns add "$name"
    # The switches and the wirefilter pass frames as datagrams over Unix sockets; the default
    # queue of 10 datagrams drops bursts at a few hundred Mbit/s. The limit is taken from the
    # namespace in which a receiving socket is made.
    for ns in "$ns_a" "$ns_b" "$name"; do
      ip netns exec "$ns" sysctl -q -w net.unix.max_dgram_qlen=4096
    done
    # The switches hand frames to the wirefilter without waiting: when it is off the CPU for a
    # few ms, its socket's send buffer (net.core.wmem_default, which a namespace cannot raise)
    # fills and frames are dropped, a loss no real link of that rate has. Real-time priority
    # keeps the three on the CPU on a busy machine; they only forward, and the kernel's
    # real-time limit keeps a share of every CPU for everything else.
    rt=""
    if chrt -f 20 true 2>/dev/null; then rt="chrt -f 20"; fi
    # shellcheck disable=SC2086  # an empty prefix or a command of three words
    ip netns exec "$ns_a" $rt vde_switch --sock "$dir/a" --tap "$if_a" --daemon \
      --pidfile "$dir/a.pid" </dev/null >/dev/null
    # shellcheck disable=SC2086
    ip netns exec "$ns_b" $rt vde_switch --sock "$dir/b" --tap "$if_b" --daemon \
      --pidfile "$dir/b.pid" </dev/null >/dev/null
    wait_file "$dir/a/ctl"
    wait_file "$dir/b/ctl"
    wait_link "$ns_a" "$if_a"
    wait_link "$ns_b" "$if_b"
    # shellcheck disable=SC2086
    # shellcheck disable=SC2086  # the filter's options are words of their own
    ip netns exec "$name" $rt wirefilter -v "$dir/a:$dir/b" $filter \
      --daemon --pidfile "$dir/wire.pid" </dev/null >/dev/null
    wait_file "$dir/wire.pid"
  fi
  ip -n "$ns_a" link set "$if_a" up
  ip -n "$ns_b" link set "$if_b" up
  if [ "$rate" -gt 0 ]; then
    shape "$ns_a" "$if_a" "$rate"
    shape "$ns_b" "$if_b" "$rate"
  fi
  trap - EXIT
}

[ $# -ge 2 ] || usage
command=$1
shift
case "$command" in
  up) up "$@" ;;
  down)
    [ $# -eq 1 ] || usage
    down "$1"
    ;;
  *) usage ;;
esac
