#!/usr/bin/env python3
"""Line loss by chance, run after run: the deciding verdict of many troubleshoots per world.

Loss by chance makes a different set of steps fail on each run; what must not change is the
verdict. Each world is one of the lab's (tests/lab: namespaces of its own, real daemons, a
wirefilter between the router and the isp), built once; the CLI then troubleshoots the target
in it again and again, and the verdicts and run times are counted. Needs root; no packet leaves
the lab's namespaces.

  loss-30   about 30 % of the round trips lost beyond the router (16 % each way)
  healthy   the lab's standard world, nginx as the target's web server
  loss-1    about 1 % of the round trips lost beyond the router (0.5 % each way)

Usage: sudo bench/diagnose/line_loss_runs.py --build build/default
           [--runs loss-30=10 healthy=20 loss-1=20]
"""

import argparse
import collections
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RUNNER = os.path.join(ROOT, "tests", "lab", "run_scenario.py")

WORLDS = {
    "loss-30": {"line_loss": 16},
    "healthy": {},
    "loss-1": {"line_loss": 0.5},
}

# One troubleshoot per line of output: the verdict's id, whether the target answered, seconds.
LOOP = r"""
for i in $(seq "$1"); do
  "$0" --json troubleshoot www.target.lab |
    jq -r '[.verdict.id // "none", (.verdict.target_answers|tostring), (.seconds|tostring)] | join(" ")'
done
"""


def world_file(folder, name, keys):
    path = os.path.join(folder, name + ".toml")
    lines = ['summary = "bench world %s"' % name, "", "[network]", 'target_web = "nginx"']
    lines += ["%s = %s" % (k, v) for k, v in sorted(keys.items())]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def run_world(build, path, runs):
    cli = os.path.abspath(os.path.join(build, "src", "app", "pelliton-cli"))
    proc = subprocess.run(
        [sys.executable, RUNNER, path, "--cli", cli, "--tools", os.path.join(build, "tools"),
         "--exec", "sh", "-c", LOOP, cli, str(runs)],
        capture_output=True, text=True, timeout=60 + runs * 30)
    results = []
    for line in proc.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2].replace(".", "", 1).isdigit():
            results.append((parts[0], parts[1], float(parts[2])))
    if len(results) != runs:
        sys.exit("%s: %d of %d runs reported\n%s\n%s" % (path, len(results), runs, proc.stdout,
                                                         proc.stderr[-3000:]))
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", nargs="*", default=["loss-30=10", "healthy=20", "loss-1=20"])
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root (the lab's namespaces)")
    with tempfile.TemporaryDirectory() as folder:
        for world_runs in args.runs:
            name, runs = world_runs.split("=")
            results = run_world(args.build, world_file(folder, name, WORLDS[name]), int(runs))
            counts = collections.Counter((verdict, answers) for verdict, answers, _ in results)
            seconds = sorted(s for _, _, s in results)
            shown = ", ".join("%s (target_answers %s) %d" % (v, a, n)
                              for (v, a), n in counts.most_common())
            print("%-8s %2d runs: %s; seconds median %.2f (min %.2f, max %.2f)" % (
                name, len(results), shown, statistics.median(seconds), seconds[0], seconds[-1]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
