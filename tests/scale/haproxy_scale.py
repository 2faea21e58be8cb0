#!/usr/bin/env python3
"""pelliton-speedd behind HAProxy, as the shipped examples deploy it (docs/haproxy/*.cfg).

Network: a namespace "lb" holds a bridge that joins three instance namespaces, HAProxy's address
and the client's namespace; the client's port is shaped to 100 Mbit/s both ways (tbf). Each
instance namespace runs two pelliton-speedd: one for service-host.cfg (port 80, the same --site
list naming the three instances) and one for transfers.cfg (port 8080, public host HAProxy's
transfer address). HAProxy runs both files, their example addresses replaced by the lab's.

Checks:
  - 30 test-site lists fetched through HAProxy hand out every instance at least 5 times;
  - a download and an upload through HAProxy read within 1 % of the same made directly (the
    list through HAProxy, the transfer straight to the instance, which sees the client's own
    address);
  - an instance killed while lists are being fetched is taken out by HAProxy's health check,
    every fetch still gets its list, and the others serve the rest;
  - requests whose framing a server could read differently from HAProxy (Content-Length with
    Transfer-Encoding, a request hidden in a chunk, doubled lengths, bare LFs) reach the
    instances, over connections HAProxy keeps and shares, exactly as HAProxy logged them, and
    no hidden request is served.

Root only (exit 77 otherwise). Everything made is removed at the end, on failure and on
SIGTERM or SIGINT too; namespaces left by a run that died are removed by the next.

  haproxy_scale.py --speedd PATH --cli PATH --docs DIR"""

import argparse
import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TAG_PATTERN = re.compile(r"^pscale(\d+)x[0-9a-f]{4}-")
NET = "10.252.0."
LB = NET + "1"
CLIENT = NET + "100"
INSTANCES = {"s1": NET + "11", "s2": NET + "12", "s3": NET + "13"}
RATE = "100mbit"
SKIP = 77


class Failure(Exception):
    pass


class Interrupted(Exception):
    pass


def run(args, check=True, timeout=30, input_text=None, env=None):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                            input=input_text, env=env)
    if check and result.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                              (result.stderr or result.stdout).strip()))
    return result


def netns_names():
    out = run(["ip", "netns", "list"], check=False).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def remove_netns(name):
    for word in run(["ip", "netns", "pids", name], check=False).stdout.split():
        try:
            os.kill(int(word), signal.SIGKILL)
        except (ValueError, ProcessLookupError):
            pass
    run(["ip", "netns", "del", name], check=False)


def runner_alive(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"haproxy_scale" in f.read()
    except OSError:
        return False


def sweep_leftovers():
    for name in netns_names():
        m = TAG_PATTERN.match(name)
        if m and not runner_alive(int(m.group(1))):
            remove_netns(name)
    tmp = tempfile.gettempdir()
    for name in os.listdir(tmp):
        m = TAG_PATTERN.match(name[len("pelliton-"):] + "-") if name.startswith("pelliton-") else None
        if m and not runner_alive(int(m.group(1))):
            shutil.rmtree(os.path.join(tmp, name), ignore_errors=True)


class Net:
    """The namespaces, processes and files of one run."""

    def __init__(self):
        self.tag = "pscale%dx%s" % (os.getpid(), secrets.token_hex(2))
        self.dir = tempfile.mkdtemp(prefix="pelliton-%s-" % self.tag)
        self.namespaces = []
        self.processes = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for proc in self.processes.values():
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
        for name in reversed(self.namespaces):
            remove_netns(name)
        if os.environ.get("PELLITON_LAB_KEEP"):
            print("files kept in %s" % self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def ns(self, role):
        return "%s-%s" % (self.tag, role)

    def add_ns(self, role):
        name = self.ns(role)
        run(["ip", "netns", "add", name])
        self.namespaces.append(name)
        run(["ip", "-n", name, "link", "set", "lo", "up"])
        return name

    def exec_args(self, role, args):
        return ["ip", "netns", "exec", self.ns(role)] + list(args)

    def path(self, name):
        return os.path.join(self.dir, name)

    def spawn(self, role, name, args):
        log = open(self.path(name + ".log"), "wb")
        self.processes[name] = subprocess.Popen(self.exec_args(role, args),
                                                stdin=subprocess.DEVNULL, stdout=log,
                                                stderr=subprocess.STDOUT, start_new_session=True)
        log.close()

    def log(self, name):
        try:
            with open(self.path(name + ".log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def wait_listening(self, role, address, port, name, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = run(self.exec_args(role, ["ss", "-ltnH"]), check=False).stdout
            if any(line.split()[3] == "%s:%d" % (address, port)
                   for line in out.splitlines() if len(line.split()) > 3):
                return
            if self.processes[name].poll() is not None:
                break
            time.sleep(0.05)
        raise Failure("%s is not listening on %s:%d:\n%s" % (name, address, port, self.log(name)))

    def client(self, job, timeout=60):
        out = run(self.exec_args("cl", ["python3", os.path.join(HERE, "client_probe.py")]),
                  input_text=json.dumps(job), timeout=timeout)
        return json.loads(out.stdout)


def build(net):
    lb = net.add_ns("lb")
    run(["ip", "-n", lb, "link", "add", "br0", "type", "bridge"])
    run(["ip", "-n", lb, "link", "set", "br0", "up"])
    run(["ip", "-n", lb, "addr", "add", LB + "/24", "dev", "br0"])
    for role, address in list(INSTANCES.items()) + [("cl", CLIENT)]:
        ns = net.add_ns(role)
        port = "v" + role
        run(["ip", "link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", port,
             "netns", lb])
        run(["ip", "-n", lb, "link", "set", port, "master", "br0", "up"])
        run(["ip", "-n", ns, "link", "set", "eth0", "up"])
        run(["ip", "-n", ns, "addr", "add", address + "/24", "dev", "eth0"])
    # The client's link, both ways: a burst of a few frames and a queue of 50 ms.
    for ns, dev in ((net.ns("cl"), "eth0"), (lb, "vcl")):
        run(["ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", dev, "root", "tbf", "rate",
             RATE, "burst", "16kb", "latency", "50ms"])


def start_instances(net, speedd):
    sites = []
    for address in INSTANCES.values():
        sites += ["--site", address]
    for role, address in INSTANCES.items():
        # Behind service-host.cfg: the list names the instances, the transfers go to them.
        net.spawn(role, "speedd-" + role, [speedd, "--listen", address + ":80", "--admin-listen",
                                           address + ":9100", "--threads", "1"] + sites)
        # Behind transfers.cfg: the list names HAProxy's transfer address.
        net.spawn(role, "transfer-" + role,
                  [speedd, "--listen", address + ":8080", "--admin-listen", address + ":9101",
                   "--threads", "1", "--public-host", LB + ":8080"])
    for role, address in INSTANCES.items():
        for name, port in (("speedd-", 80), ("speedd-", 9100), ("transfer-", 8080),
                           ("transfer-", 9101)):
            net.wait_listening(role, address, port, name + role)


def haproxy_config(docs, name, replacements):
    with open(os.path.join(docs, name)) as f:
        text = f.read()
    for old, new in replacements:
        if old not in text:
            raise Failure("%s no longer holds %r" % (name, old))
        text = text.replace(old, new)
    return text


def start_haproxy(net, docs):
    host = [("192.0.2.1:80", LB + ":80")]
    transfers = [("192.0.2.1:80", LB + ":8080"), ("port 9100", "port 9101")]
    for i, address in enumerate(INSTANCES.values()):
        host.append(("192.0.2.1%d:80" % (i + 1), address + ":80"))
        transfers.append(("192.0.2.1%d:80" % (i + 1), address + ":8080"))
    for name, replacements, port in (("service-host", host, 80), ("transfers", transfers, 8080)):
        path = net.path(name + ".cfg")
        with open(path, "w") as f:
            f.write(haproxy_config(docs, name + ".cfg", replacements))
        net.spawn("lb", "haproxy-" + name, ["haproxy", "-db", "-f", path])
        net.wait_listening("lb", LB, port, "haproxy-" + name)


# --- logs ---

HAPROXY_LINE = re.compile(r' \S+ (\S+)/(\S+) \S+ (-?\d+) \S+ .*"([^"]*)"$')
ACCESS_LINE = re.compile(r'^\S+ (\S+) "(\S+) (\S+) (HTTP/\d\.\d)" (\d+) ')


def haproxy_requests(net, name):
    """(server, status, request line) for each request HAProxy logged."""
    out = []
    for line in net.log("haproxy-" + name).splitlines():
        m = HAPROXY_LINE.search(line)
        if m:
            out.append((m.group(2), int(m.group(3)), m.group(4)))
    return out


def access_requests(net, name):
    """(client, status, request line) for each line of an instance's access log."""
    out = []
    for line in net.log(name).splitlines():
        m = ACCESS_LINE.match(line)
        if m:
            out.append((m.group(1), int(m.group(5)),
                        "%s %s %s" % (m.group(2), m.group(3), m.group(4))))
    return out


# --- checks ---

def check(condition, message):
    if not condition:
        raise Failure(message)


def listed_instance(body):
    m = re.match(r"^http://([0-9.]+)(?::80)?/kestrune/download\.php\?r=\|", body)
    return m.group(1) if m else None


def check_discoveries(net):
    answers = net.client({"do": "get", "host": LB, "port": 80,
                          "path": "/kestrune/testsites.php", "count": 30, "interval": 0})
    counts = {address: 0 for address in INSTANCES.values()}
    for status, body in answers:
        check(status == 200, "a list through HAProxy got %d: %r" % (status, body))
        address = listed_instance(body)
        check(address in counts, "the list names no instance: %r" % body)
        counts[address] += 1
    print("30 lists through HAProxy named %s" % counts)
    check(min(counts.values()) >= 5, "an instance was handed out fewer than 5 times: %s" % counts)


def cli(net, cli_path, command, speed_host):
    home = net.path("home")
    os.makedirs(home, exist_ok=True)
    os.makedirs(net.path("runtime"), mode=0o700, exist_ok=True)
    env = {
        "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME": home,
        "XDG_CONFIG_HOME": home,
        "XDG_RUNTIME_DIR": net.path("runtime"),
        "LANG": "C.UTF-8",
        "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + net.path("no-system-bus"),
        "PELLITON_SETTINGS_FILE": net.path("no-settings.conf"),
        "PELLITON_SPEED_HOST": speed_host,
        "PELLITON_URL_OPENER": "/bin/true",
        "PELLITON_CONNECT_TIMEOUT_MS": "1500",
        "PELLITON_RECEIVE_TIMEOUT_MS": "3000",
    }
    out = run(net.exec_args("cl", [cli_path, command]), check=False, timeout=60, env=env)
    m = re.search(r"speed was estimated at ([0-9.]+) kbps", out.stdout)
    if not m:
        raise Failure("pelliton-cli %s via %s gave no figure (%d):\n%s%s" %
                      (command, speed_host, out.returncode, out.stdout, out.stderr))
    return float(m.group(1))


def tcp_pages():
    """The pages of memory all TCP sockets of the machine hold (every namespace's together)."""
    with open("/proc/net/sockstat") as f:
        for line in f:
            if line.startswith("TCP:"):
                words = line.split()
                return int(words[words.index("mem") + 1])
    return 0


def pressure_mark():
    """The kernel's low TCP memory mark: below it no socket of the machine is under pressure."""
    with open("/proc/sys/net/ipv4/tcp_mem") as f:
        return int(f.read().split()[0])


class PressureWait:
    """The time all readings of a run may wait for the machine's TCP memory to come down."""

    def __init__(self, seconds=120):
        self.deadline = time.monotonic() + seconds

    def below(self, mark):
        while tcp_pages() >= mark:
            if time.monotonic() >= self.deadline:
                return False
            time.sleep(0.1)
        return True


def reading_without_pressure(net, cli_path, command, host, wait):
    """A figure taken while the machine's TCP memory stayed below the kernel's pressure mark.

    Above it the kernel shrinks every receive window and drops what a full receive queue gets;
    HAProxy's sockets towards the instances, which are fed faster than the client's link drains
    them, then lose packets and wait for retransmissions, and the download through HAProxy read
    60-93 % of the direct one. The few sockets of this test hold some megabytes, far below the
    mark (1.1 GB on a machine of 24 GB): only other work on the machine gets there, and such a
    reading is taken again once the memory is down."""
    mark = pressure_mark()
    while wait.below(mark):
        peak = [tcp_pages()]
        done = threading.Event()

        def watch():
            while not done.wait(0.05):
                peak[0] = max(peak[0], tcp_pages())
        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            figure = cli(net, cli_path, command, host)
        finally:
            done.set()
            watcher.join()
        peak[0] = max(peak[0], tcp_pages())
        if peak[0] < mark:
            return figure
        print("%s via %s: %.0f kbps while the machine's TCP memory reached %d pages (the "
              "pressure mark is %d): taken again" % (command, host, figure, peak[0], mark))
    raise Failure("the machine's TCP memory stayed above the kernel's pressure mark (%d pages) "
                  "for two minutes of a run's readings" % mark)


def check_speeds(net, cli_path):
    # Both ways cross the same shaped link, so both figures are the link's rate and only the
    # reading differs. On a busy machine one reading in a few strays by a few per cent (a
    # reader or the instance's receipts scheduled late hands the count a burst, which can even
    # read above what the link carries), for the download as for the upload: the median of
    # five interleaved rounds each, the order swapped every round so that neither way always
    # runs first, each reading taken while the kernel's TCP memory was not under pressure.
    rounds = 5
    wait = PressureWait()
    for command in ("download", "upload"):
        # Directly: the list through HAProxy, the transfer to an instance.
        before = {role: len(access_requests(net, "speedd-" + role)) for role in INSTANCES}
        directs, throughs = [], []
        ways = [(directs, LB), (throughs, LB + ":8080")]
        for i in range(rounds):
            for readings, host in ways if i % 2 == 0 else ways[::-1]:
                readings.append(reading_without_pressure(net, cli_path, command, host, wait))
        direct = sorted(directs)[rounds // 2]
        through = sorted(throughs)[rounds // 2]
        time.sleep(0.3)  # the access logs are written by threads of their own
        share = abs(through - direct) / direct
        print("%s: %s kbps directly, %s kbps through HAProxy; medians %.0f and %.0f (%+.2f %%)" %
              (command, "/".join("%.0f" % v for v in directs),
               "/".join("%.0f" % v for v in throughs), direct, through,
               100 * (through - direct) / direct))
        check(share <= 0.01, "%s through HAProxy is more than 1 %% off the direct figure" % command)
        # The direct transfer reached an instance from the client's own address.
        transfers = []
        for role in INSTANCES:
            transfers += [r for r in access_requests(net, "speedd-" + role)[before[role]:]
                          if "/kestrune/%s.php" % command in r[2]]
        check(transfers and all(r[0].startswith(CLIENT + ":") for r in transfers),
              "the direct %s did not go from the client to an instance: %s" % (command, transfers))


def check_instance_killed(net):
    victim = "s2"
    net.client({"do": "get", "host": LB, "port": 80, "path": "/kestrune/testsites.php",
                "count": 3, "interval": 0})
    start = len(haproxy_requests(net, "service-host"))
    # Lists fetched all along, an instance killed after the first second.
    fetch = subprocess.Popen(net.exec_args("cl", ["python3", os.path.join(HERE,
                                                                          "client_probe.py")]),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    fetch.stdin.write(json.dumps({"do": "get", "host": LB, "port": 80,
                                  "path": "/kestrune/testsites.php", "count": 80,
                                  "interval": 0.05}))
    fetch.stdin.close()
    time.sleep(1.0)
    net.processes["speedd-" + victim].kill()
    try:
        answers = json.loads(fetch.stdout.read())
    finally:
        fetch.wait(timeout=60)
    statuses = [status for status, _ in answers]
    check(all(s == 200 for s in statuses), "lists failed while an instance died: %s" % statuses)
    log = net.log("haproxy-service-host")
    check("speedd/%s is DOWN" % victim in log,
          "HAProxy did not take the killed instance out:\n%s" % log[-2000:])
    # Once it was out, the others served every request.
    served = haproxy_requests(net, "service-host")[start:]
    lines = log.splitlines()
    down_at = next(i for i, line in enumerate(lines) if "speedd/%s is DOWN" % victim in line)
    after = [r for r in (HAPROXY_LINE.search(line) for line in lines[down_at:]) if r]
    check(after, "no request was served after the instance was taken out")
    check(all(r.group(2) != victim for r in after),
          "requests went to the killed instance after it was taken out")
    check({r.group(2) for r in after} == set(INSTANCES) - {victim},
          "not every other instance served: %s" % {r.group(2) for r in after})
    print("killed %s: HAProxy's check took it out; %d lists served meanwhile, %d of them by "
          "the others after it was out" % (victim, len(served), len(after)))


HIDDEN = "GET /kestrune/expert.php?smuggle=hidden%d HTTP/1.1\r\nHost: lb\r\n\r\n"
SMUGGLING_CASES = [
    # Content-Length beside chunked: HAProxy frames by chunked; what follows the last chunk is
    # a request of its own only if HAProxy also reads it as one.
    ["POST /kestrune/upload.php?smuggle=1 HTTP/1.1\r\nHost: lb\r\nContent-Length: 6\r\n"
     "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
     "GET /kestrune/expert.php?smuggle=1b HTTP/1.1\r\nHost: lb\r\n\r\n"],
    # A whole request inside a chunk's data.
    ["POST /kestrune/upload.php?smuggle=2 HTTP/1.1\r\nHost: lb\r\nTransfer-Encoding: chunked\r\n"
     "\r\n%x\r\n%s\r\n0\r\n\r\n" % (len(HIDDEN % 2), HIDDEN % 2),
     "GET /kestrune/testsites.php?smuggle=2c HTTP/1.1\r\nHost: lb\r\n\r\n"],
    # Two lengths that disagree.
    ["POST /kestrune/upload.php?smuggle=3 HTTP/1.1\r\nHost: lb\r\nContent-Length: 0\r\n"
     "Content-Length: %d\r\n\r\n%s" % (len(HIDDEN % 3), HIDDEN % 3)],
    # A coding after chunked, and chunked that is not quite chunked.
    ["POST /kestrune/upload.php?smuggle=4 HTTP/1.1\r\nHost: lb\r\nTransfer-Encoding: chunked, "
     "identity\r\nContent-Length: 5\r\n\r\n0\r\n\r\nGET /kestrune/expert.php?smuggle=4b HTTP/1.1"
     "\r\nHost: lb\r\n\r\n"],
    ["POST /kestrune/upload.php?smuggle=5 HTTP/1.1\r\nHost: lb\r\nTransfer-Encoding: xchunked\r\n"
     "Content-Length: 5\r\n\r\n0\r\n\r\nGET /kestrune/expert.php?smuggle=5b HTTP/1.1\r\nHost: lb"
     "\r\n\r\n"],
    # Bare LFs in the chunked framing.
    ["POST /kestrune/upload.php?smuggle=6 HTTP/1.1\r\nHost: lb\r\nTransfer-Encoding: chunked\r\n"
     "\r\n3\nabc\n0\n\nGET /kestrune/expert.php?smuggle=6b HTTP/1.1\r\nHost: lb\r\n\r\n"],
    # Transfer-Encoding in HTTP/1.0, and a folded Transfer-Encoding line.
    ["POST /kestrune/upload.php?smuggle=7 HTTP/1.0\r\nHost: lb\r\nTransfer-Encoding: chunked\r\n"
     "Content-Length: 5\r\n\r\n0\r\n\r\nGET /kestrune/expert.php?smuggle=7b HTTP/1.1\r\nHost: lb"
     "\r\n\r\n"],
    ["POST /kestrune/upload.php?smuggle=8 HTTP/1.1\r\nHost: lb\r\nContent-Length: 5\r\n"
     "Transfer-Encoding:\r\n chunked\r\n\r\n0\r\n\r\nGET /kestrune/expert.php?smuggle=8b HTTP/1.1"
     "\r\nHost: lb\r\n\r\n"],
]


def without_version(line):
    # HAProxy logs the client's HTTP version and speaks 1.1 to the instances.
    return re.sub(r" HTTP/1\.[01]$", "", line)


def check_smuggling(net):
    # A plain request after each case on its connection, and one on a new connection: HAProxy
    # keeps the instances' connections and shares them between clients (http-reuse always), so
    # a request left in one would be served to the next.
    last = "GET /kestrune/testsites.php?smuggle=%s HTTP/1.1\r\nHost: lb\r\nConnection: close\r\n\r\n"
    cases = []
    for i, case in enumerate(SMUGGLING_CASES):
        cases.append(case + [last % ("end%d" % (i + 1))])
        cases.append([last % ("after%d" % (i + 1))])
    net.client({"do": "raw", "host": LB, "port": 80, "cases": cases}, timeout=120)
    time.sleep(0.5)  # the logs are written by threads of their own
    meant = sorted((status, without_version(line))
                   for server, status, line in haproxy_requests(net, "service-host")
                   if "smuggle=" in line and server in INSTANCES)
    served = []
    for role in INSTANCES:
        served += [(status, without_version(line))
                   for _, status, line in access_requests(net, "speedd-" + role)
                   if "smuggle=" in line]
    served.sort()
    check(meant, "HAProxy passed none of the cases on")
    check(not any("hidden" in line for _, line in served),
          "a request hidden in a body was served: %s" % served)
    check(served == meant, "the instances served other requests than HAProxy passed on:\n"
          "HAProxy: %s\ninstances: %s" % (meant, served))
    refused = [(s, l) for srv, s, l in haproxy_requests(net, "service-host")
               if srv not in INSTANCES]
    print("framing cases: HAProxy passed on %d requests, refused %d; the instances served "
          "exactly those" % (len(meant), len(refused)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--speedd", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--docs", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("SKIPPED: needs root (network namespaces)")
        return SKIP
    if not shutil.which("haproxy"):
        print("haproxy is not installed: run scripts/install-deps --tests")
        return 1
    for path in (args.speedd, args.cli):
        if not os.access(path, os.X_OK):
            print("%s is not built" % path)
            return 1

    def on_signal(signum, frame):
        raise Interrupted("signal %d" % signum)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    sweep_leftovers()
    started = time.monotonic()
    with Net() as net:
        try:
            build(net)
            start_instances(net, os.path.abspath(args.speedd))
            start_haproxy(net, args.docs)
            check_discoveries(net)
            check_speeds(net, os.path.abspath(args.cli))
            check_smuggling(net)
            check_instance_killed(net)
        except (Failure, Interrupted, subprocess.TimeoutExpired) as e:
            print("FAILED: %s" % e)
            for name in sorted(net.processes):
                if name.startswith("haproxy") or net.processes[name].poll() is not None:
                    print("--- %s.log (end)\n%s" % (name, net.log(name)[-1500:]))
            return 1
    print("passed in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
