"""Plain HTTP from inside the client namespace, for the HAProxy test: reads a JSON job on
standard input and writes a JSON answer. Every socket has a time limit.

Jobs:
  {"do": "get", "host": H, "port": P, "path": X, "count": N, "interval": S}
      N requests, one connection each, S seconds apart; answers [[status, body], ...] with
      status 0 where no answer came.
  {"do": "raw", "host": H, "port": P, "cases": [[bytes as latin-1 text, ...], ...]}
      Each case on a connection of its own: its pieces sent one after the other, then
      everything read until the peer closes or 1 s passes in silence; answers the texts read."""

import json
import socket
import sys
import time


def read_all(sock, quiet_s=2.0, total_s=10.0):
    sock.settimeout(quiet_s)
    data = b""
    deadline = time.monotonic() + total_s
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except (socket.timeout, ConnectionResetError):
            break
        if not chunk:
            break
        data += chunk
    return data


def get(job):
    out = []
    request = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nConnection: close\r\n\r\n" %
               (job["path"], job["host"], job["port"])).encode()
    for i in range(job["count"]):
        if i:
            time.sleep(job.get("interval", 0))
        try:
            with socket.create_connection((job["host"], job["port"]), timeout=3) as sock:
                sock.sendall(request)
                reply = read_all(sock, 3.0, 5.0)
        except OSError:
            out.append([0, ""])
            continue
        head, _, body = reply.partition(b"\r\n\r\n")
        words = head.split(b" ", 2)
        status = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
        out.append([status, body.decode("latin-1")])
    return out


def raw(job):
    out = []
    for pieces in job["cases"]:
        try:
            with socket.create_connection((job["host"], job["port"]), timeout=3) as sock:
                for piece in pieces:
                    sock.sendall(piece.encode("latin-1"))
                    time.sleep(0.05)
                out.append(read_all(sock, 1.0).decode("latin-1"))
        except OSError as e:
            out.append("error: %s" % e)
    return out


def main():
    job = json.load(sys.stdin)
    json.dump({"get": get, "raw": raw}[job["do"]](job), sys.stdout)


if __name__ == "__main__":
    main()
