#!/usr/bin/env python3
"""Every lab world's troubleshooting time, two builds side by side.

Each scenario of tests/lab/scenarios that troubleshoots is run by the lab's own runner once
with each build, the two taking turns world by world (before, after, then after, before), so
that a machine that gets busier meanwhile weighs on both alike. A world's time is the sum of
its troubleshooting runs' wall times as the runner prints them (the --json repeats left out);
the runner's verdict (passed or failed: a build that predates a world's verdict fails it) is
shown beside it. Needs root, like the lab; no packet leaves the lab's namespaces.

Usage: sudo bench/diagnose/lab_side_by_side.py --before BUILD_DIR --after BUILD_DIR
           [--only REGEX] [--rounds N]
"""

import argparse
import glob
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RUNNER = os.path.join(ROOT, "tests", "lab", "run_scenario.py")
RUN_LINE = re.compile(r"^run \d+ \(troubleshoot [^)]*\): ([0-9.]+) s$", re.M)


def run_world(build, scenario):
    """(seconds, passed) of one scenario with one build."""
    proc = subprocess.run(
        [sys.executable, RUNNER, scenario,
         "--cli", os.path.join(build, "src", "app", "pelliton-cli"),
         "--tools", os.path.join(build, "tools")],
        capture_output=True, text=True, timeout=200)
    times = [float(t) for t in RUN_LINE.findall(proc.stdout)]
    return (sum(times) if times else None), proc.returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--only", default="")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root (the lab's namespaces)")
    scenarios = sorted(glob.glob(os.path.join(ROOT, "tests", "lab", "scenarios", "*.toml")))
    scenarios = [s for s in scenarios if re.search(args.only, os.path.basename(s))]
    builds = {"before": args.before, "after": args.after}
    print("%-32s %18s %18s %8s" % ("world", "before s", "after s", "after-before"))
    turn = 0
    for scenario in scenarios:
        with open(scenario) as f:
            if 'command = "troubleshoot"' not in f.read():
                continue
        got = {"before": [], "after": []}
        passed = {}
        for _ in range(args.rounds):
            order = ("before", "after") if turn % 2 == 0 else ("after", "before")
            turn += 1
            for name in order:
                seconds, ok = run_world(builds[name], scenario)
                if seconds is not None:
                    got[name].append(seconds)
                passed[name] = passed.get(name, True) and ok
        if not got["before"] or not got["after"]:
            continue
        before = statistics.median(got["before"])
        after = statistics.median(got["after"])
        print("%-32s %11.1f %-6s %11.1f %-6s %+8.1f" % (
            os.path.basename(scenario)[:-5], before, "passed" if passed["before"] else "FAILED",
            after, "passed" if passed["after"] else "FAILED", after - before))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
