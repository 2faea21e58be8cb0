#!/usr/bin/env python3
"""Responsiveness and limits of `pelliton-cli speed` against queues and limits built in
network namespaces of its own: client - lan - router - isp - server, where lan and isp are
bridges whose ports' egress carries the queue (tbf), so no queue sits in a sender's own qdisc
(where TCP small queues would keep it short).

  responsiveness.py BUILD queues [--runs N] [--rate MBIT] [--depths 15,45,...] [--cc reno,cubic]
                                 [--no-bbr] [--dump FILE]
  responsiveness.py BUILD limits [--runs N]
  responsiveness.py FILE reread

queues: for each queue depth Q (tbf's latency) on the link beyond the router, then on the
client's own link, with a loss-based sender (reno set in the client's and the server's
namespaces, or cubic chosen per socket by cc_preload.c; one cell with BBR unless --no-bbr), N
runs of the combined test beside a reference ping (iputils,
every 50 ms through the same loaded link at the same time). Per direction: our loaded round
trip against the ping's over the same span (within max(5 ms, 10 %)), our grade against the
grade of the ping's increase, our queue place against where the queue was built, and the
coefficients of variation of our loaded round trip and of the ping's over the runs (all ten, and
the first five back to back), the coefficient of variation of ours over the ping's (gap_cv: the
spread that is the measurement's own, not the link's), the median gap between the two, and the
confidences read. --dump appends each run's document and ping replies to FILE; reread prints
the cells' lines again from such a file.

limits: N runs per situation (a small receive buffer in the client's namespace, a small send
buffer in the server's, a queue on the client's own link with a fast line beyond, a shaped line
beyond the router, an unshaped healthy link), and the causes named.

Needs root. Sends nothing outside the namespaces it makes, which it removes at the end.
"""
import argparse
import datetime
import json
import os
import statistics
import subprocess
import sys
import threading
import time

PREFIX = f"pl26r{os.getpid()}"
CLI, LAN, RTR, ISP, SRV = (f"{PREFIX}{n}" for n in ("c", "l", "r", "i", "s"))
ALL = (CLI, LAN, RTR, ISP, SRV)
SERVER_ADDR = "10.26.2.2"
GATEWAY = "10.26.1.1"


def sh(*args, check=True, ns=None, **kw):
    cmd = (["ip", "netns", "exec", ns] if ns else []) + list(args)
    return subprocess.run(cmd, check=check, capture_output=True, text=True, **kw)


def grade(increase):
    for bound, g in ((5, "A+"), (30, "A"), (60, "B"), (200, "C"), (400, "D")):
        if increase < bound:
            return g
    return "F"


class Lab:
    def __init__(self, build):
        self.build = build
        self.speedd = None
        self.cc_env = {}
        self.preload = os.path.join("/tmp", f"{PREFIX}-cc_preload.so")

    def up(self, cc="reno", delay_ms=0):
        for ns in ALL:
            sh("ip", "netns", "add", ns)
            sh("ip", "link", "set", "lo", "up", ns=ns)
        veth = lambda a, an, b, bn: sh("ip", "link", "add", a, "netns", an, "type", "veth", "peer",
                                       "name", b, "netns", bn)
        veth("c0", CLI, "l0", LAN)
        veth("l1", LAN, "r0", RTR)
        veth("r1", RTR, "i0", ISP)
        if delay_ms:
            here = os.path.dirname(os.path.abspath(__file__))
            sh("sh", f"{here}/delay_link.sh", "up", f"{PREFIX}w", "0", str(delay_ms), ISP, "i1", SRV, "s0")
        else:
            veth("i1", ISP, "s0", SRV)
        for ns, ports in ((LAN, ("l0", "l1")), (ISP, ("i0", "i1"))):
            sh("ip", "link", "add", "br0", "type", "bridge", ns=ns)
            for port in ports:
                sh("ip", "link", "set", port, "master", "br0", ns=ns)
                sh("ip", "link", "set", port, "up", ns=ns)
            sh("ip", "link", "set", "br0", "up", ns=ns)
        sh("ip", "addr", "add", "10.26.1.2/24", "dev", "c0", ns=CLI)
        sh("ip", "addr", "add", f"{GATEWAY}/24", "dev", "r0", ns=RTR)
        sh("ip", "addr", "add", "10.26.2.1/24", "dev", "r1", ns=RTR)
        sh("ip", "addr", "add", f"{SERVER_ADDR}/24", "dev", "s0", ns=SRV)
        for ns, dev in ((CLI, "c0"), (RTR, "r0"), (RTR, "r1"), (SRV, "s0")):
            sh("ip", "link", "set", dev, "up", ns=ns)
        sh("sysctl", "-q", "-w", "net.ipv4.ip_forward=1", ns=RTR)
        sh("ip", "route", "add", "default", "via", GATEWAY, ns=CLI)
        sh("ip", "route", "add", "default", "via", "10.26.2.1", ns=SRV)
        # A namespace's sysctl may set reno or bbr here, not cubic: cubic comes from the senders
        # choosing it per socket (cc_preload.c), over reno for anything else in the namespaces.
        self.cc_env = {}
        if cc == "cubic":
            here = os.path.dirname(os.path.abspath(__file__))
            subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", self.preload,
                            f"{here}/cc_preload.c", "-ldl"], check=True)
            self.cc_env = {"LD_PRELOAD": self.preload, "PELLITON_BENCH_CC": "cubic"}
        for ns in (CLI, SRV):
            sh("sysctl", "-q", "-w",
               f"net.ipv4.tcp_congestion_control={'reno' if cc == 'cubic' else cc}", ns=ns)
        # Unprivileged ICMP sockets for our ping tool, as a desktop has them.
        sh("sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647", ns=CLI)

    def queue(self, place, rate, queue_ms):
        """A queue of queue_ms at rate both ways on the client's own link or beyond the router."""
        if place == "local":
            self.shape(LAN, "l0", rate, queue_ms)  # towards the client: the download
            self.shape(LAN, "l1", rate, queue_ms)  # towards the router: the upload
        else:
            self.shape(ISP, "i0", rate, queue_ms)  # towards the router: the download
            self.shape(ISP, "i1", rate, queue_ms)  # towards the server: the upload

    def start_service(self):
        self.speedd = subprocess.Popen(
            ["ip", "netns", "exec", SRV, f"{self.build}/service/pelliton-speedd", "--listen",
             f"{SERVER_ADDR}:8080"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, **self.cc_env))
        for _ in range(100):
            if sh("ss", "-ltn", ns=SRV).stdout.find(":8080") >= 0:
                return
            time.sleep(0.05)
        raise RuntimeError("pelliton-speedd did not start")

    def down(self):
        if self.speedd:
            self.speedd.terminate()
            self.speedd.wait()
            self.speedd = None
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run(["sh", f"{here}/delay_link.sh", "down", f"{PREFIX}w"], capture_output=True)
        for ns in ALL:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        if os.path.exists(self.preload):
            os.unlink(self.preload)

    @staticmethod
    def shape(ns, dev, rate, queue_ms):
        burst = max(16384, rate * 1000000 // 8 // 250)
        sh("tc", "qdisc", "replace", "dev", dev, "root", "tbf", "rate", f"{rate}mbit", "burst",
           str(burst), "latency", f"{queue_ms}ms", ns=ns)

    def run_speed(self, reference=True):
        """One combined test; the reference ping's (epoch seconds, ms) beside it."""
        replies = []
        ping = None
        if reference:
            ping = subprocess.Popen(["ip", "netns", "exec", CLI, "ping", "-D", "-n", "-i", "0.05",
                                     "-W", "2", SERVER_ADDR], stdout=subprocess.PIPE, text=True)

            def read():
                for line in ping.stdout:
                    if line.startswith("[") and "time=" in line:
                        at = float(line[1:line.index("]")])
                        replies.append((at, float(line.split("time=")[1].split()[0])))
            reader = threading.Thread(target=read)
            reader.start()
            time.sleep(1.0)
        env = dict(os.environ, PELLITON_SPEED_HOST=f"{SERVER_ADDR}:8080",
                   PELLITON_TOOL_DIR=f"{self.build}/tools", **self.cc_env)
        began = time.time()
        out = subprocess.run(["ip", "netns", "exec", CLI, f"{self.build}/src/app/pelliton-cli",
                              "--json", "speed"], capture_output=True, text=True, env=env)
        took = time.time() - began
        if ping:
            ping.terminate()
            ping.wait()
            reader.join()
        return json.loads(out.stdout), replies, took


def epoch(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=datetime.timezone.utc).timestamp()


def reference_for(doc, replies, step):
    """The ping's idle median (before the run) and its median over the span our loaded figures
    come from: the later half of the settled span, which ends when the sender stops.

    A round trip is known when its answer comes back, to the ping and to the sender's
    smoothed round trip alike, so the replies are placed by when they came. The sender's stop is
    found in the ping: the last echo request that still met the queue (above 30 % of its
    height) was sent after the stop by the time the queue took to drain down to that, which is
    its height at the stop (the highest round trip in the drain's length before) less 30 %."""
    start = epoch(doc["started_at"])
    s = next(s for s in doc["steps"] if s["id"] == step)
    fig = doc.get(step) or {}
    first, last = start + s["started"], start + s["started"] + s["seconds"]
    idle = [ms for at, ms in replies if at < start]
    sent = [(at - ms / 1000.0, ms) for at, ms in replies if first <= at - ms / 1000.0 <= last]
    if not idle or not sent or not fig.get("seconds"):
        return None, None
    idle_ms = statistics.median(idle)
    top = sorted(ms for _, ms in sent)[int(0.95 * (len(sent) - 1))]
    mark = idle_ms + 0.3 * (top - idle_ms)
    queued = [t for t, ms in sent if ms >= mark]
    if not queued:
        return idle_ms, None
    t_last = max(queued)
    height = max(ms for t, ms in sent if t_last - top / 1000.0 <= t <= t_last)
    stop = t_last - max(0.0, height - mark) / 1000.0
    loaded = [ms for at, ms in replies if stop - fig["seconds"] / 2 <= at <= stop]
    return idle_ms, statistics.median(loaded) if loaded else None


def cv(values):
    return statistics.pstdev(values) / statistics.mean(values) if len(values) > 1 else 0.0


def summarize(place, q, cc, runs):
    """Per direction, the cell's line from its runs' (document, ping replies, seconds)."""
    lines = []
    for d in ("download", "upload"):
        rows = []
        for doc, replies, _ in runs:
            fig = doc.get(d)
            idle, loaded = reference_for(doc, replies, d)
            if not fig or not fig.get("responsiveness") or loaded is None:
                rows.append(None)
                continue
            r = fig["responsiveness"]
            ours = r["loaded_median_ms"]
            rows.append({
                "ours": ours, "ping": loaded,
                "within": abs(ours - loaded) <= max(5.0, 0.10 * loaded),
                "grade": r["grade"] == grade(loaded - idle),
                "place": r["queue"] == place,
                "confidence": r["confidence"],
            })
        ok = [r for r in rows if r]
        ours = [r["ours"] for r in ok]
        pings = [r["ping"] for r in ok]
        nan = float("nan")
        lines.append(
            f"{place:13} {q:4} {cc:5} {d[:2]:4} "
            f"{statistics.median(ours) if ours else nan:10.1f}    "
            f"{statistics.median(pings) if pings else nan:10.1f}    "
            f"{sum(r['within'] for r in ok)}/{len(rows):<5} {sum(r['grade'] for r in ok)}/{len(rows):<7} "
            f"{sum(r['place'] for r in ok)}/{len(rows):<7} {cv(ours):.3f} {cv(pings):.3f}   "
            f"{cv(ours[:5]):.3f} {cv(pings[:5]):.3f}   "
            f"{cv([r['ours'] / r['ping'] for r in ok]):.3f}     "
            f"{statistics.median(abs(r['ours'] - r['ping']) for r in ok) if ok else nan:5.1f}  "
            f"{statistics.median(t for _, _, t in runs):.1f}  "
            + "/".join(str(sum(r["confidence"] == c for r in ok)) for c in ("low", "medium", "high")))
    return lines


HEADER = ("place          Q   cc    dir  ours_ms(med)  ping_ms(med)  within  grade_ok  place_ok  "
          "cv    ping_cv  cv5   ping_cv5  gap_cv    |d|ms  secs  confidence(l/m/h)")


def queues(lab, args):
    cells = [(place, q, cc) for cc in args.cc for place in ("beyond_router", "local")
             for q in args.depths]
    if args.bbr:
        cells.append(("beyond_router", 120, "bbr"))
    print(f"rate {args.rate} Mbit/s, {args.runs} runs per cell, {os.cpu_count()} cores")
    print(HEADER)
    for place, q, cc in cells:
        lab.up(cc=cc)
        lab.queue(place, args.rate, q)
        lab.start_service()
        runs = []
        for _ in range(args.runs):
            doc, replies, secs = lab.run_speed()
            runs.append((doc, replies, secs))
            if args.dump:
                with open(args.dump, "a") as f:
                    f.write(json.dumps({"place": place, "q": q, "cc": cc, "doc": doc,
                                        "ping": replies, "secs": secs}) + "\n")
        lab.down()
        for line in summarize(place, q, cc, runs):
            print(line, flush=True)


def reread(path):
    """The cells' lines again from a dump that queues --dump wrote."""
    cells = {}
    for line in open(path):
        run = json.loads(line)
        cells.setdefault((run["place"], run["q"], run["cc"]), []).append(
            (run["doc"], run["ping"], run.get("secs", 0.0)))
    print(HEADER)
    for (place, q, cc), runs in cells.items():
        for line in summarize(place, q, cc, runs):
            print(line)


def limits(lab, args):
    situations = [
        ("small receive buffer here", dict(delay=50, cli_sysctl=["net.ipv4.tcp_rmem=4096 16384 16384"]),
         "receive_window", "download"),
        ("small send buffer at the server", dict(delay=50, srv_sysctl=["net.ipv4.tcp_wmem=4096 16384 16384"]),
         "test_server", "download"),
        ("queue on the client's own link, fast line beyond", dict(local=(50, 120)), "local_link", None),
        ("shaped line beyond the router", dict(beyond=(50, 120)), "line", None),
        ("unshaped healthy link", dict(), None, None),
    ]
    print(f"{args.runs} runs per situation")
    for name, setup, expected, only in situations:
        if args.only and args.only not in name:
            continue
        lab.up(cc="reno", delay_ms=setup.get("delay", 0))
        for s in setup.get("cli_sysctl", []):
            sh("sysctl", "-q", "-w", s, ns=CLI)
        for s in setup.get("srv_sysctl", []):
            sh("sysctl", "-q", "-w", s, ns=SRV)
        if "local" in setup:
            lab.queue("local", *setup["local"])
        if "beyond" in setup:
            lab.queue("beyond_router", *setup["beyond"])
        lab.start_service()
        named = {"download": [], "upload": []}
        for _ in range(args.runs):
            doc, _, _ = lab.run_speed(reference=False)
            for d in ("download", "upload"):
                fig = doc.get(d) or {}
                named[d].append((fig.get("limit") or {}).get("cause"))
        lab.down()
        for d in ("download", "upload"):
            if only and d != only:
                continue
            causes = named[d]
            if expected:
                verdict = f"{causes.count(expected)}/{len(causes)} {expected}"
            else:
                blamed = sum(c in ("receive_window", "test_server") for c in causes)
                verdict = f"{len(causes) - blamed}/{len(causes)} never the computer or the server"
            print(f"{name:50} {d:8} {verdict:40} {causes}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", help="the build directory; for reread, the dump")
    parser.add_argument("what", choices=["queues", "limits", "reread"])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--rate", type=int, default=20)
    parser.add_argument("--depths", default="15,45,120,300,600")
    parser.add_argument("--cc", default="reno", help="queues: the senders' loss-based congestion "
                        "controls, reno and/or cubic")
    parser.add_argument("--no-bbr", dest="bbr", action="store_false",
                        help="queues: leave out the BBR cell")
    parser.add_argument("--dump", default="", help="queues: append each run's document and pings")
    parser.add_argument("--only", default="", help="limits: the situations whose name has this")
    args = parser.parse_args()
    args.depths = [int(q) for q in args.depths.split(",")]
    args.cc = args.cc.split(",")
    if args.what == "reread":
        reread(args.build)
        return
    if os.geteuid() != 0:
        sys.exit("responsiveness.py: needs root")
    lab = Lab(os.path.abspath(args.build))
    try:
        (queues if args.what == "queues" else limits)(lab, args)
    finally:
        lab.down()


if __name__ == "__main__":
    main()
