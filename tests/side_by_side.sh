#!/bin/bash
# Runs copies of one test program side by side, to find tests that pass only on an idle machine.
# Each copy runs as root in its own network namespace with loopback up, so the copies' ports and
# namespaces never meet, under /usr/bin/time -v for its wall time and peak resident memory.
#
#   tests/side_by_side.sh [-n COPIES] [-c CPUS] [-o DIR] [-t SECONDS] PROGRAM [ARGS...]
#   tests/side_by_side.sh [-n COPIES] [-c CPUS] [-o DIR] [-t SECONDS] -a [BUILD_DIR]
#
#   -n COPIES   copies run at once (default 12)
#   -c CPUS     pin every copy to these cores (taskset -c, e.g. 0,1); default unpinned
#   -o DIR      where each copy's output and time report stay (default a new directory in /tmp)
#   -t SECONDS  a copy still running after this is ended and counts as failed (default 900)
#   -a          every unit, window and service program ctest knows in BUILD_DIR (default
#               build/default), one program after another; tests labelled lab, scale, bench,
#               package or build and tests run through a shell are left out
#
# Prints one line per program: copies, how many passed, median and longest wall time, and the
# highest peak resident memory of any copy, then the failed tests of each failed copy. Exits 1
# when any copy failed. Typical runs (the acceptance runs of the unit programs):
#   sudo tests/side_by_side.sh -n 12 -a
#   sudo tests/side_by_side.sh -n 4 -c 0,1 -a
set -u

copies=12
cpus=
out=
limit=900
all=0
while getopts n:c:o:t:a opt; do
  case $opt in
    n) copies=$OPTARG ;;
    c) cpus=$OPTARG ;;
    o) out=$OPTARG ;;
    t) limit=$OPTARG ;;
    a) all=1 ;;
    *) sed -n '2,20s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

if [ "$(id -u)" != 0 ]; then
  echo "side_by_side.sh: needs root, for a network namespace per copy" >&2
  exit 2
fi
[ -n "$out" ] || out=$(mktemp -d /tmp/side_by_side.XXXXXX)
mkdir -p "$out"

# wall_seconds FILE: the elapsed time of a time -v report ("h:mm:ss" or "m:ss.cc") in seconds.
wall_seconds() {
  sed -n 's/.*Elapsed (wall clock) time.*: //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f\n", s }'
}

# failed_tests LOG: the names of the tests a gtest or QtTest program reports as failed.
failed_tests() {
  sed -n -e 's/^\[  FAILED  \] \([^ ,]*\).*/\1/p' -e 's/^FAIL!  : \([^ ]*\).*/\1/p' "$1" |
    sort -u | tr '\n' ' '
}

failures=0
printf '%-28s %6s %6s %9s %9s %9s\n' program copies passed "median s" "max s" "peak MB"

# run_copies NAME DIR [ENV=VALUE...] -- PROGRAM [ARGS...]: COPIES copies of PROGRAM at once in DIR.
run_copies() {
  local name=$1 dir=$2
  shift 2
  local env=(QT_QPA_PLATFORM=offscreen)
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  local pin=()
  [ -z "$cpus" ] || pin=(taskset -c "$cpus")
  local logs=$out/$name
  mkdir -p "$logs"
  local pids=() i
  for i in $(seq 1 "$copies"); do
    (cd "$dir" && exec env "${env[@]}" "${pin[@]}" unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
      /usr/bin/time -v -o "$logs/$i.time" timeout -k 10 "$limit" "$@" </dev/null >"$logs/$i.log" 2>&1) &
    pids+=($!)
  done
  local passed=0 walls=() peak=0 rss status notes=
  for i in $(seq 1 "$copies"); do
    wait "${pids[$((i - 1))]}"
    status=$?
    walls+=("$(wall_seconds "$logs/$i.time")")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$logs/$i.time")
    [ "${rss:-0}" -le "$peak" ] || peak=$rss
    if [ "$status" = 0 ]; then
      passed=$((passed + 1))
    else
      notes+="  copy $i: status $status $(failed_tests "$logs/$i.log")($logs/$i.log)"$'\n'
    fi
  done
  local sorted median longest
  sorted=$(printf '%s\n' "${walls[@]}" | sort -n)
  median=$(echo "$sorted" | awk '{ a[NR] = $1 } END { printf "%.2f\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
  longest=$(echo "$sorted" | tail -n 1)
  printf '%-28s %6s %6s %9s %9s %9.1f\n' "$name" "$copies" "$passed" "$median" "$longest" "$(echo "$peak / 1024" | bc -l)"
  printf '%s' "$notes"
  [ "$passed" = "$copies" ] || failures=$((failures + 1))
}

if [ "$all" = 1 ]; then
  build=${1:-build/default}
  # One line per program: name, working directory, environment, --, the command. A gtest
  # program listed once per test runs whole; any other program runs with its own arguments.
  programs=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, os, shlex, sys
seen = set()
for test in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    labels = set(props.get("LABELS", []))
    command = test.get("command") or []
    if "unit" not in labels or labels & {"lab", "scale", "bench", "package", "build"}:
        continue
    if not command or not os.path.basename(command[0]).startswith(("unit_", "ui_", "fuzz_")):
        continue
    if any(a.startswith("--gtest_filter=") for a in command[1:]):
        command = command[:1]
    if command[0] in seen and len(command) == 1:
        continue
    seen.add(command[0])
    name = os.path.basename(command[0])
    env = props.get("ENVIRONMENT", [])
    print(" ".join(shlex.quote(w) for w in [name, props.get("WORKING_DIRECTORY", "."), *env, "--", *command]))
')
  while read -r line; do
    eval "run_copies $line"
  done <<<"$programs"
else
  [ $# -ge 1 ] || { sed -n '2,20s/^# \{0,1\}//p' "$0" >&2; exit 2; }
  program=$(readlink -f "$1")
  run_copies "$(basename "$program")" "$(dirname "$program")" -- "$program" "${@:2}"
fi
echo "logs: $out"
[ "$failures" = 0 ]
