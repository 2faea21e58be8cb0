#!/usr/bin/env python3
"""Time to the verdict of `pelliton-cli troubleshoot`, step by step.

Runs as root. The script moves itself into a network and mount namespace of its own
(`unshare -mn`), so every packet stays inside: loopback, and one veth adapter whose far end, the
gateway 10.9.0.1 in a namespace of its own, answers echo requests and nothing else. Inside it gives the namespace its own /etc/hosts and resolv.conf, starts small
web servers on loopback, and runs the CLI repeatedly in two scenarios:

  healthy  the target's web server answers on 127.0.0.2:80, its mail ports are closed
           (goal: completion within 0.5 s, median; the line's echo series alone takes 0.2 s
           to send)
  silent   the target is 10.9.0.77 on the adapter's subnet: its packets are dropped, so every
           connect to it runs into the connect limit; the reference site answers on loopback
           (bound: completion within twice the connect limit plus 0.5 s: the direct request,
           then the three service probes at once)

Each piece of the transcript is time-stamped as it arrives (--raw output), and each step is
timed from its announcement to the next one.

Usage: bench/diagnose/verdict_time.py [--build DIR] [--runs N] [--connect-ms MS]
"""

import argparse
import atexit
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# Where a step starts, by the text that announces it (the direct web request has no
# announcement of its own: it starts when the gateway step has passed).
MARKERS = [
    ("Probing Network Adapters", "adapters"),
    ("Probing connected network adapters", "connected adapter"),
    ("Probing DHCP configurations", "DHCP"),
    ("Probing local IP statck", "local stack (ping 127.0.0.1)"),
    ("Probing the gateway configuration", "gateway configured"),
    ("Default gateway is configured.", "direct web request"),
    ("Probing proxy configuration", "proxy configuration"),
    ("Probing DNS Configuration", "DNS configured"),
    ("Probing domain name server", "reference lookup"),
    ("Probing default gateway", "ping gateway"),
    ("Probing the second hop", "second hop"),
    ("Probing DNS server for host name", "target lookup"),
    ("Probing the web server on destination host", "control request"),
    ("Probing SMTP Server", "SMTP (25)"),
    ("Probing POP Server", "POP (110)"),
    ("Probing Telnet Server", "Telnet (23)"),
]

HOSTS = """127.0.0.1 localhost
127.0.0.2 site.test
127.0.0.3 reference.test reference.test.
10.9.0.77 silent.test
"""


def serve(address, port, reply):
    """A web server that answers every request with `reply` and closes."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(64)

    def loop():
        while True:
            c, _ = s.accept()
            c.settimeout(2)
            data = b""
            try:
                while b"\r\n\r\n" not in data:
                    d = c.recv(4096)
                    if not d:
                        break
                    data += d
                c.sendall(reply)
            except OSError:
                pass
            c.close()

    threading.Thread(target=loop, daemon=True).start()


def sh(*args):
    subprocess.run(args, check=True)


def build_world(tmp):
    with open(os.path.join(tmp, "hosts"), "w") as f:
        f.write(HOSTS)
    # A DNS server on loopback that is not there: lookups beyond the hosts file fail at once.
    with open(os.path.join(tmp, "resolv.conf"), "w") as f:
        f.write("nameserver 127.0.0.1\n")
    sh("mount", "--make-rprivate", "/")
    sh("mount", "--bind", os.path.join(tmp, "hosts"), "/etc/hosts")
    sh("mount", "--bind", os.path.join(tmp, "resolv.conf"), "/etc/resolv.conf")
    sh("ip", "link", "set", "lo", "up")
    sh("ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1")
    sh("ip", "addr", "add", "10.9.0.2/24", "dev", "veth0")
    sh("ip", "link", "set", "veth0", "up")
    # The gateway answers echo requests, as a home router does (the line's echo series goes
    # to it): the far end in a network namespace of its own, held by a process of ours.
    holder = subprocess.Popen(["unshare", "-n", "sleep", "infinity"])
    atexit.register(holder.kill)
    for _ in range(100):
        if os.readlink("/proc/%d/ns/net" % holder.pid) != os.readlink("/proc/self/ns/net"):
            break
        time.sleep(0.01)
    sh("ip", "link", "set", "veth1", "netns", str(holder.pid))
    inside = ["nsenter", "-t", str(holder.pid), "-n", "ip"]
    sh(*inside, "addr", "add", "10.9.0.1/24", "dev", "veth1")
    sh(*inside, "link", "set", "veth1", "up")
    sh(*inside, "link", "set", "lo", "up")
    sh("ip", "route", "add", "default", "via", "10.9.0.1", "dev", "veth0")
    # The silent host: its frames go out on veth0 and are dropped at the far end.
    sh("ip", "neigh", "add", "10.9.0.77", "lladdr", "02:00:00:00:00:77", "dev", "veth0",
       "nud", "permanent")
    serve("127.0.0.2", 80, b"HTTP/1.0 200 OK\r\n\r\n")
    serve("127.0.0.3", 80, b"HTTP/1.0 200 OK\r\n\r\n")


def run_once(cli, host, env):
    """One run: (total seconds, seconds to the first verdict, [(step, seconds)], transcript)."""
    start = time.monotonic()
    p = subprocess.Popen([cli, "--raw", "troubleshoot", host], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env)
    text = ""
    marks = []  # (time, step)
    verdict = None
    done = None
    seen = 0
    while True:
        chunk = os.read(p.stdout.fileno(), 65536)
        now = time.monotonic() - start
        if not chunk:
            break
        text += chunk.decode("latin-1")
        for marker, step in MARKERS:
            at = text.find(marker, seen)
            while at >= 0:
                marks.append((at, now, step))
                at = text.find(marker, at + 1)
        if verdict is None and "Found:" in text:
            verdict = now
        seen = max(0, len(text) - 64)
        if "<WM_PROBE_DONE" in text:
            done = now
    p.wait()
    total = done if done is not None else time.monotonic() - start
    # Each marker once, in the order it appears in the text.
    unique = {}
    for at, t, step in marks:
        unique.setdefault((at, step), t)
    ordered = sorted(unique.items())
    steps = []
    for i, ((_, step), t) in enumerate(ordered):
        end = ordered[i + 1][1] if i + 1 < len(ordered) else total
        steps.append((step, end - t))
    return total, verdict, steps, text


def scenario(cli, name, host, env, runs):
    totals, verdicts, per_step = [], [], {}
    order = []
    for _ in range(runs):
        total, verdict, steps, text = run_once(cli, host, env)
        totals.append(total)
        verdicts.append(verdict)
        for step, secs in steps:
            if step not in per_step:
                per_step[step] = []
                order.append(step)
            per_step[step].append(secs)
    print(f"\n## {name}: host {host}, {runs} runs")
    print(f"time to first verdict: median {statistics.median(verdicts):.3f} s, "
          f"max {max(verdicts):.3f} s")
    print(f"time to completion:    median {statistics.median(totals):.3f} s, "
          f"max {max(totals):.3f} s")
    print("| step | median ms | max ms |")
    print("|---|---:|---:|")
    for step in order:
        v = per_step[step]
        print(f"| {step} | {statistics.median(v) * 1000:.1f} | {max(v) * 1000:.1f} |")
    return statistics.median(totals), text


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build", "default"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--connect-ms", type=int, nargs="*", default=[5000, 1000])
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if not args.inside:
        if os.geteuid() != 0:
            sys.exit("needs root: it builds a network namespace of its own")
        os.execvp("unshare", ["unshare", "-mn", sys.executable, os.path.abspath(__file__),
                              "--inside", "--build", args.build, "--runs", str(args.runs),
                              "--connect-ms", *map(str, args.connect_ms)])

    build = os.path.abspath(args.build)
    cli = os.path.join(build, "src", "app", "pelliton-cli")
    tools = os.path.join(build, "tools")
    if not os.access(cli, os.X_OK) or not os.access(os.path.join(tools, "ping"), os.X_OK):
        sys.exit(f"build pelliton-cli and the tools in {build} first")

    tmp = tempfile.mkdtemp(prefix="pelliton-bench-")
    try:
        build_world(tmp)
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update({
            "PELLITON_REFERENCE_HOST": "reference.test",
            "PELLITON_SECOND_HOP": "127.0.0.9",
            "PELLITON_TOOL_DIR": tools,
            "XDG_CURRENT_DESKTOP": "",
        })
        print("# Time to the verdict of pelliton-cli troubleshoot (private namespace)")
        healthy, _ = scenario(cli, "healthy (web server answers, mail ports closed)",
                              "site.test", env, args.runs)
        print(f"completion / 0.5 s = {healthy / 0.5:.3f}")
        for ms in args.connect_ms:
            e = dict(env, PELLITON_CONNECT_TIMEOUT_MS=str(ms))
            total, _ = scenario(cli, f"silent target ports, connect limit {ms} ms",
                                "silent.test", e, max(1, min(args.runs, 3)))
            print(f"completion / (2 x connect limit + 0.5 s) = "
                  f"{total / (2 * ms / 1000 + 0.5):.3f}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
