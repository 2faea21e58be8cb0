#!/usr/bin/env python3
"""Two builds side by side: wall time and peak memory of a healthy troubleshoot and of `config`.

Runs as root, in the same private world as verdict_time.py (a network and mount namespace of
its own, loopback web servers, one veth adapter whose far end answers nothing): no packet
leaves the namespace. The two builds take turns run by run (before, after, after, before, ...),
so that a machine that gets busier or quieter meanwhile weighs on both alike.

Each figure is one whole process, from start to exit: wall time; the CLI's own peak resident
memory (VmHWM as it exits, written by a small preloaded library that the script compiles with
cc); and the peak that wait4 reports (the largest of the CLI and the console tools it reaped).
It also counts the turns in which both builds printed the same bytes.

Usage: bench/diagnose/side_by_side.py --before DIR --after DIR [--runs N]
  DIR: a build tree with src/app/pelliton-cli and tools/
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import verdict_time  # noqa: E402  (the shared private world)


# Preloaded into the CLI (and the tools it starts): at exit each process writes its VmHWM, in
# KiB, to a file named after its pid in $PELLITON_BENCH_HWM_DIR.
HWM_SOURCE = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
__attribute__((destructor)) static void write_hwm(void) {
  const char* dir = getenv("PELLITON_BENCH_HWM_DIR");
  if (dir == NULL) return;
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, NULL, 10);
  }
  fclose(status);
  char path[4096];
  snprintf(path, sizeof path, "%s/%d", dir, (int)getpid());
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%ld\n", kib);
  fclose(out);
}
"""


def build_hwm_probe(tmp):
    source = os.path.join(tmp, "hwm.c")
    library = os.path.join(tmp, "hwm.so")
    with open(source, "w") as f:
        f.write(HWM_SOURCE)
    sh("cc", "-O2", "-shared", "-fPIC", "-o", library, source)
    hwm_dir = os.path.join(tmp, "hwm")
    os.mkdir(hwm_dir)
    return library, hwm_dir


def sh(*args):
    subprocess.run(args, check=True)


def run(argv, env, hwm_dir):
    """(seconds, own peak KiB, peak KiB with the reaped tools, output bytes) of one run."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = b""
    while True:
        chunk = os.read(p.stdout.fileno(), 65536)
        if not chunk:
            break
        out += chunk
    _, _, usage = os.wait4(p.pid, 0)
    p.returncode = 0  # reaped above
    secs = time.monotonic() - start
    with open(os.path.join(hwm_dir, str(p.pid))) as f:
        own = int(f.read())
    for name in os.listdir(hwm_dir):
        os.unlink(os.path.join(hwm_dir, name))
    return secs, own, usage.ru_maxrss, out


def spread(values):
    """median, first and third quartile, min and max."""
    q = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q[0], q[2], min(values), max(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if not args.inside:
        if os.geteuid() != 0:
            sys.exit("needs root: it builds a network namespace of its own")
        os.execvp("unshare", ["unshare", "-mn", sys.executable, os.path.abspath(__file__),
                              "--inside", "--before", args.before, "--after", args.after,
                              "--runs", str(args.runs)])

    builds = {}
    for name, tree in (("before", args.before), ("after", args.after)):
        tree = os.path.abspath(tree)
        cli = os.path.join(tree, "src", "app", "pelliton-cli")
        tools = os.path.join(tree, "tools")
        if not os.access(cli, os.X_OK) or not os.access(os.path.join(tools, "ping"), os.X_OK):
            sys.exit(f"build pelliton-cli and the tools in {tree} first")
        builds[name] = (cli, tools)

    tmp = tempfile.mkdtemp(prefix="pelliton-bench-")
    try:
        verdict_time.build_world(tmp)
        library, hwm_dir = build_hwm_probe(tmp)
        base = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        base.update({
            "LD_PRELOAD": library,
            "PELLITON_BENCH_HWM_DIR": hwm_dir,
            "PELLITON_REFERENCE_HOST": "reference.test",
            "PELLITON_SECOND_HOP": "127.0.0.9",
            "XDG_CURRENT_DESKTOP": "",
        })
        commands = {
            "troubleshoot (healthy)": ["--raw", "troubleshoot", "site.test"],
            "config": ["config"],
        }
        seconds = {(c, b): [] for c in commands for b in builds}
        own = {(c, b): [] for c in commands for b in builds}
        peaks = {(c, b): [] for c in commands for b in builds}
        outputs = {(c, b): [] for c in commands for b in builds}
        for i in range(args.runs):
            order = ["before", "after"] if i % 2 == 0 else ["after", "before"]
            for command, words in commands.items():
                for b in order:
                    cli, tools = builds[b]
                    secs, mine, kib, out = run([cli, *words], dict(base, PELLITON_TOOL_DIR=tools),
                                               hwm_dir)
                    seconds[(command, b)].append(secs)
                    own[(command, b)].append(mine)
                    peaks[(command, b)].append(kib)
                    outputs[(command, b)].append(out)

        print(f"# Side by side, {args.runs} runs each, taking turns (private namespace)")
        print("| run | build | wall ms: median (IQR; min-max) | CLI's peak KiB: median "
              "(min-max) | with its tools KiB: median (min-max) |")
        print("|---|---|---:|---:|---:|")
        for command in commands:
            for b in builds:
                m, q1, q3, lo, hi = spread([s * 1000 for s in seconds[(command, b)]])
                om, _, _, olo, ohi = spread(own[(command, b)])
                pm, _, _, plo, phi = spread(peaks[(command, b)])
                print(f"| {command} | {b} | {m:.1f} ({q1:.1f}-{q3:.1f}; {lo:.1f}-{hi:.1f}) "
                      f"| {om:.0f} ({olo}-{ohi}) | {pm:.0f} ({plo}-{phi}) |")
        for command in commands:
            t = (statistics.median(seconds[(command, "after")]) /
                 statistics.median(seconds[(command, "before")]))
            r = (statistics.median(own[(command, "after")]) /
                 statistics.median(own[(command, "before")]))
            # Compared within a turn: the namespace's neighbour table, which config shows, moves
            # on between turns as earlier runs' probes of the silent gateway time out.
            same = sum(a == b for a, b in zip(outputs[(command, "before")],
                                              outputs[(command, "after")]))
            kinds = len(set(outputs[(command, "before")] + outputs[(command, "after")]))
            # Paired within a turn, so that what the machine did meanwhile weighs on both.
            diffs = [(a - b) * 1000 for a, b in zip(seconds[(command, "after")],
                                                   seconds[(command, "before")])]
            dm, d1, d3, _, _ = spread(diffs)
            print(f"{command}: after - before in a turn: median {dm:+.2f} ms "
                  f"(IQR {d1:+.2f} to {d3:+.2f})")
            print(f"{command}: after/before wall {t:.3f}, CLI's peak memory {r:.3f}; "
                  f"same bytes in {same} of {args.runs} turns "
                  f"({kinds} distinct output(s) over all runs)")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
