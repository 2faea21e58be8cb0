#!/usr/bin/env python3
"""Every system call the service makes is one its unit's SystemCallFilter allows.

The service runs with the unit's own command line and environment (and the admin address the
manual page suggests) under `strace -f -c`, in a network namespace of its own with only
loopback up, through a loaded session: the test-site list, parallel downloads, chunked and
sized uploads, latency probes, the 204 check, the pages, refused requests, the admin address,
then SIGTERM, the drain and its exit. The allowed set is the unit's SystemCallFilter lines,
groups expanded by `systemd-analyze syscall-filter`. Exit 77 (skipped) where strace,
systemd-analyze or an unprivileged network namespace is missing.

Usage: speedd_syscalls_test.py SPEEDD UNIT_IN
"""
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
ADMIN = ("127.0.0.1", 9100)
DEADLINE_S = 90  # the whole session, drain included


def unit_settings(unit_in):
    """ExecStart's arguments, the Environment= pairs, the SystemCallFilter= lines."""
    args, env, filters = [], {}, []
    with open(unit_in, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("ExecStart="):
                args = line[len("ExecStart="):].split()[1:]
            elif line.startswith("Environment="):
                name, _, value = line[len("Environment="):].partition("=")
                env[name] = value
            elif line.startswith("SystemCallFilter="):
                filters.append(line[len("SystemCallFilter="):])
    return args, env, filters


_groups = {}


def expand(name):
    """A call's name, or every call of a @group (its nested groups too)."""
    if not name.startswith("@"):
        return {name}
    if name not in _groups:
        out = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager", name],
                             check=True, capture_output=True, text=True).stdout
        calls = set()
        for line in out.splitlines()[1:]:
            item = line.strip()
            if item and not item.startswith("#"):
                calls |= expand(item)
        _groups[name] = calls
    return _groups[name]


def allowed_calls(filters):
    """systemd's rule: allow lists add up; a ~ line takes its calls away from them."""
    allowed, denied = set(), set()
    for line in filters:
        deny = line.startswith("~")
        for item in line.lstrip("~").split():
            (denied if deny else allowed).update(expand(item))
    return allowed - denied


def wait_listening(address, until):
    while time.monotonic() < until:
        try:
            socket.create_connection(address, timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def request(address, method, path, body=None, headers=None, timeout=20):
    conn = http.client.HTTPConnection(*address, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        reply = conn.getresponse()
        data = reply.read()
        return reply.status, data
    finally:
        conn.close()


def chunks(total, size=65536):
    sent = 0
    while sent < total:
        n = min(size, total - sent)
        yield b"u" * n
        sent += n


def loaded_session(service, failures):
    """The requests a day of use makes, several at once."""
    def check(what, status, expected):
        if status not in expected:
            failures.append(f"{what}: status {status}")

    def download(i):
        status, data = request(service, "GET", f"/kestrune/download.php?r={i}")
        check("download", status, (200,))
        if len(data) == 0:
            failures.append("download: no body")

    def upload_chunked(i):
        # An iterable body with no length goes out chunked.
        status, data = request(service, "POST", f"/kestrune/upload.php?r={i}",
                               body=chunks(4 << 20))
        check("chunked upload", status, (200,))
        if not data.startswith(b"received="):
            failures.append(f"chunked upload: no receipt: {data[:40]!r}")

    def upload_sized(i):
        status, _ = request(service, "POST", f"/kestrune/upload.php?r={i}",
                            body=b"s" * (1 << 20))
        check("sized upload", status, (200,))

    def recorded(work, i):
        try:
            work(i)
        except OSError as e:
            failures.append(f"{work.__name__} {i}: {e}")

    threads = [threading.Thread(target=recorded, args=(work, i))
               for work, n in ((download, 4), (upload_chunked, 3), (upload_sized, 2))
               for i in range(n)]
    for t in threads:
        t.start()
    for method, path, expected in [
        ("GET", "/kestrune/testsites.php", (200,)),
        ("GET", "/kestrune/latency.php?r=1", (200,)),
        ("GET", "/kestrune/generate_204", (204,)),
        ("GET", "/kestrune/download-result.php?kbps=12345.6&idle-ms=3.1&loaded-ms=9.9", (200,)),
        ("GET", "/kestrune/upload-result.php?kbps=1&probe=rough", (200,)),
        ("GET", "/kestrune/expert.php", (200,)),
        ("HEAD", "/kestrune/expert.php", (200,)),
        ("GET", "/kestrune/upload.php?r=2", (200,)),
        ("GET", "/nothing-here", (404,)),
        ("DELETE", "/kestrune/testsites.php", (405,)),
        ("GET", "/kestrune/download-result.php?kbps=-1", (400,)),
    ]:
        status, _ = request(service, method, path)
        check(f"{method} {path}", status, expected)
    status, _ = request(service, "GET", "/kestrune/upload.php?r=3",
                        headers={"x-fill-16": "f" * 15990})
    check("filler header", status, (200,))
    for path in ("/healthz", "/metrics"):
        status, _ = request(ADMIN, "GET", path)
        check(f"admin {path}", status, (200,))
    for t in threads:
        t.join(DEADLINE_S)


def inside(speedd, unit_in):
    """In the namespace: the session under strace, then the comparison."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    args, env, filters = unit_settings(unit_in)
    allowed = allowed_calls(filters)
    listen = env.get("PELLITON_SPEEDD_LISTEN", "127.0.0.1:8080")
    service = ("127.0.0.1", int(listen.rsplit(":", 1)[1]))
    run_env = {"PATH": "/usr/bin:/bin", **env,
               "PELLITON_SPEEDD_ADMIN_LISTEN": f"{ADMIN[0]}:{ADMIN[1]}",
               "PELLITON_SPEEDD_DURATION": "2"}
    with tempfile.TemporaryDirectory() as tmp:
        counts = os.path.join(tmp, "counts")
        log = open(os.path.join(tmp, "log"), "w")
        tracer = subprocess.Popen(["strace", "-f", "-c", "-o", counts, "--", speedd, *args],
                                  env=run_env, stdout=log, stderr=log)
        until = time.monotonic() + DEADLINE_S
        failures = []
        try:
            if not (wait_listening(service, until) and wait_listening(ADMIN, until)):
                failures.append("the service never listened")
            else:
                loaded_session(service, failures)
                children = open(f"/proc/{tracer.pid}/task/{tracer.pid}/children").read().split()
                os.kill(int(children[0]), signal.SIGTERM)
                # Draining: health says so, on the admin address that stays open, once the
                # signal has been taken.
                status = 0
                while status != 503 and time.monotonic() < until:
                    status, _ = request(ADMIN, "GET", "/healthz")
                if status != 503:
                    failures.append(f"healthz while draining: status {status}")
            tracer.wait(max(1, until - time.monotonic()))
        finally:
            if tracer.poll() is None:
                tracer.kill()
                tracer.wait()
                failures.append("the service did not end within the session's limit")
        log.close()
        made = set()
        with open(counts, encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if (len(fields) >= 5 and re.fullmatch(r"[0-9.]+", fields[0])
                        and fields[-1] != "total"):
                    made.add(fields[-1])
    if not made:
        failures.append("strace counted no system call")
    outside = sorted(made - allowed)
    for failure in failures:
        print(f"FAIL: {failure}")
    if outside:
        print("FAIL: system calls the unit's filter does not allow: " + " ".join(outside))
    if failures or outside:
        return 1
    print(f"all {len(made)} system calls of the session are in the unit's filter: "
          + " ".join(sorted(made)))
    return 0


def main():
    speedd, unit_in = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3 and sys.argv[3] == "--inside":
        return inside(speedd, unit_in)
    for tool in ("strace", "systemd-analyze", "unshare", "ip"):
        if shutil.which(tool) is None:
            print(f"SKIP: no {tool}")
            return SKIP
    # As root a network namespace alone; otherwise a user namespace brings the right to make it.
    ns = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    if subprocess.run([*ns, "true"], capture_output=True).returncode != 0:
        print("SKIP: no network namespace can be made here")
        return SKIP
    return subprocess.run([*ns, sys.executable, __file__, speedd, unit_in, "--inside"],
                          timeout=DEADLINE_S + 30).returncode


if __name__ == "__main__":
    sys.exit(main())
