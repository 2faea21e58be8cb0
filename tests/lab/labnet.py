"""Network namespaces for one lab run: create them, wire them, start servers in them, and remove
everything again, also when the run fails or is interrupted.

Every name carries a tag made of the runner's process id and a random part, so parallel runs
never collide, and a later run can tell which leftovers belong to a runner that has died."""

import os
import re
import secrets
import shutil
import signal
import subprocess
import tempfile
import threading
import time

NETNS_ETC = "/etc/netns"
# The speed benchmarks' link with a round-trip delay (VDE switches joined by a wirefilter).
DELAY_LINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                          "speed", "delay_link.sh")
# plab<runner pid>x<random>-<role>
TAG_PATTERN = re.compile(r"^plab(\d+)x[0-9a-f]{4}(-|$)")


class LabError(Exception):
    pass


def run(args, check=True, input_text=None, timeout=30, env=None):
    """Runs one command (never through a shell) and returns its completed process; env adds
    to the environment."""
    result = subprocess.run(args, input=input_text, capture_output=True, text=True,
                            timeout=timeout, env=dict(os.environ, **env) if env else None)
    if check and result.returncode != 0:
        raise LabError("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                               result.stderr.strip()))
    return result


def netns_list():
    out = run(["ip", "netns", "list"], check=False).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def _runner_alive(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"run_scenario" in f.read()
    except OSError:
        return False


def _kill_netns_pids(name):
    out = run(["ip", "netns", "pids", name], check=False).stdout
    for word in out.split():
        try:
            os.kill(int(word), signal.SIGKILL)
        except (ValueError, ProcessLookupError):
            pass


def _remove_netns(name):
    _kill_netns_pids(name)
    run(["ip", "netns", "del", name], check=False)
    shutil.rmtree(os.path.join(NETNS_ETC, name), ignore_errors=True)


def sweep_leftovers():
    """Removes namespaces (and their /etc/netns files) and temporary folders of lab runners
    that are gone."""
    names = set(netns_list())
    if os.path.isdir(NETNS_ETC):
        names.update(os.listdir(NETNS_ETC))
    for name in names:
        m = TAG_PATTERN.match(name)
        if m and not _runner_alive(int(m.group(1))):
            _remove_netns(name)
    tmp = tempfile.gettempdir()
    for name in os.listdir(tmp):
        m = TAG_PATTERN.match(name[len("pelliton-"):]) if name.startswith("pelliton-") else None
        if m and not _runner_alive(int(m.group(1))) and not os.environ.get("PELLITON_LAB_KEEP"):
            shutil.rmtree(os.path.join(tmp, name), ignore_errors=True)


def _drain(stream, log):
    for chunk in iter(lambda: stream.read1(4096), b""):
        log.write(chunk)
        log.flush()


class Lab:
    """The namespaces, files and processes of one run. Use as a context manager."""

    def __init__(self):
        self.tag = "plab%dx%s" % (os.getpid(), secrets.token_hex(2))
        self.dir = tempfile.mkdtemp(prefix="pelliton-%s-" % self.tag)
        self.namespaces = []
        self.processes = []
        self.delay_links = []
        self.keep = bool(os.environ.get("PELLITON_LAB_KEEP"))

    # --- lifetime ---

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.teardown()
        return False

    def teardown(self):
        for proc in reversed(self.processes):
            self._stop(proc)
        self.processes = []
        for name in reversed(self.delay_links):
            self._delay_link_command(["down", name], check=False)
        self.delay_links = []
        for name in reversed(self.namespaces):
            _remove_netns(name)
        self.namespaces = []
        if self.keep:
            print("lab files kept in %s" % self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    @staticmethod
    def _stop(proc):
        if proc.poll() is not None:
            return
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()

    # --- namespaces and links ---

    def netns(self, role):
        name = "%s-%s" % (self.tag, role)
        run(["ip", "netns", "add", name])
        self.namespaces.append(name)
        self.ip(name, "link", "set", "lo", "up")
        return name

    def ip(self, ns, *args, check=True):
        return run(["ip", "-n", ns] + list(args), check=check)

    def exec_args(self, ns, args):
        return ["ip", "netns", "exec", ns] + list(args)

    def sh(self, ns, *args, check=True, input_text=None, timeout=30):
        return run(self.exec_args(ns, args), check=check, input_text=input_text, timeout=timeout)

    def veth(self, ns_a, if_a, ns_b, if_b, mac_a=None, mac_b=None):
        """One link between two namespaces, both ends up."""
        args = ["ip", "link", "add", if_a, "netns", ns_a]
        if mac_a:
            args += ["address", mac_a]
        args += ["type", "veth", "peer", "name", if_b, "netns", ns_b]
        if mac_b:
            args += ["address", mac_b]
        run(args)
        self.ip(ns_a, "link", "set", if_a, "up")
        self.ip(ns_b, "link", "set", if_b, "up")

    def delay_link(self, ns_a, if_a, ns_b, if_b, rtt_ms):
        """A link between two namespaces whose frames take rtt_ms milliseconds (whole) there and
        back, both ends up. Its wirefilter runs in a namespace of its own, named with the run's
        tag, so that a later run sweeps it up should this one die."""
        name = "%s-wire%d" % (self.tag, len(self.delay_links))
        self.delay_links.append(name)
        self._delay_link_command(["up", name, "0", str(rtt_ms), ns_a, if_a, ns_b, if_b])

    def lossy_link(self, ns_a, if_a, ns_b, if_b, rtt_ms, loss_percent):
        """A delay link (rtt_ms may be 0) that also loses loss_percent of the frames in each
        direction, by chance: the round trip loses about twice that."""
        name = "%s-wire%d" % (self.tag, len(self.delay_links))
        self.delay_links.append(name)
        run([DELAY_LINK, "up", name, "0", str(rtt_ms), ns_a, if_a, ns_b, if_b],
            env={"TMPDIR": self.dir, "DELAY_LINK_LOSS": "%g" % loss_percent})

    def pin_neighbours(self, ns_a, if_a, ns_b, if_b, addresses_a, addresses_b):
        """Static neighbour entries both ways across a link: on a delay link the first packet
        would otherwise wait a whole round trip for its neighbour's address."""
        def mac(ns, ifname):
            out = self.sh(ns, "ip", "-o", "link", "show", "dev", ifname).stdout
            return out.split("link/ether ", 1)[1].split()[0]
        for ns, ifname, peer_mac, peer_addresses in ((ns_a, if_a, mac(ns_b, if_b), addresses_b),
                                                     (ns_b, if_b, mac(ns_a, if_a), addresses_a)):
            for address in peer_addresses:
                self.ip(ns, "neigh", "replace", address, "lladdr", peer_mac, "dev", ifname,
                        "nud", "permanent")

    def _delay_link_command(self, args, check=True):
        # The link's sockets and pid files go into the run's folder.
        return run([DELAY_LINK] + args, check=check, env={"TMPDIR": self.dir})

    def addr(self, ns, ifname, cidr):
        # An IPv6 address is usable at once, without duplicate address detection.
        self.ip(ns, "addr", "add", cidr, "dev", ifname, *(["nodad"] if ":" in cidr else []))

    def route(self, ns, *route_args):
        self.ip(ns, "route", "add", *route_args)

    def forwarding(self, ns):
        self.sh(ns, "sysctl", "-q", "-w", "net.ipv4.ip_forward=1", "net.ipv6.conf.all.forwarding=1")

    def etc_file(self, ns, name, text):
        """A file that `ip netns exec` binds over /etc/<name> inside the namespace."""
        folder = os.path.join(NETNS_ETC, ns)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    def nft(self, ns, ruleset):
        self.sh(ns, "nft", "-f", "-", input_text=ruleset)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, text, mode=0o644):
        p = self.path(name)
        with open(p, "w") as f:
            f.write(text)
        os.chmod(p, mode)
        return p

    # --- processes ---

    def spawn(self, ns, args, name, env=None, ready_line=None, timeout=10):
        """Starts a server in a namespace (ns None: args already enter one); its output goes to
        <name>.log in the lab folder. With ready_line, waits until the server prints that line."""
        log_path = self.path(name + ".log")
        log = open(log_path, "wb")
        command = self.exec_args(ns, args) if ns else list(args)
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE if ready_line else log, stderr=log,
                                env=env, start_new_session=True)
        self.processes.append(proc)
        if ready_line:
            deadline = time.monotonic() + timeout
            line = b""
            while time.monotonic() < deadline:
                line = proc.stdout.readline()
                if not line or line.strip() == ready_line.encode():
                    break
            if line.strip() != ready_line.encode():
                raise LabError("%s did not start: %s" % (name, self.tail(name)))
            # Keep reading, so that a chatty server never blocks on a full pipe.
            threading.Thread(target=_drain, args=(proc.stdout, log), daemon=True).start()
        return proc

    def wait_listening(self, ns, proto, address, port, name, timeout=10):
        """Waits until a socket listens (TCP) or is bound (UDP) at address:port."""
        flag = "-ltnH" if proto == "tcp" else "-lunH"
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self.sh(ns, "ss", flag, check=False).stdout
            for line in out.splitlines():
                words = line.split()
                if len(words) < 4:
                    continue
                host, _, got = words[3].rpartition(":")
                if host.split("%")[0] == address and got == str(port):
                    return
            time.sleep(0.05)
        raise LabError("%s is not listening on %s:%d: %s" % (name, address, port,
                                                              self.tail(name)))

    def tail(self, name, lines=20):
        try:
            with open(self.path(name + ".log"), "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])
