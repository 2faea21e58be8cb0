#!/usr/bin/env python3
"""Small servers for the lab's far hosts: HTTP replies with a fixed status, and TCP listeners.

  listeners.py --http 10.250.3.80:80=200 --tcp 10.250.3.80:25 --log FILE
  listeners.py --http 10.250.3.70:80=302@http://portal.lab/login --captive 10.250.3.70:8908=URL
  listeners.py --http [fd00:250:3::82]:80=200 --tcp [fd00:250:3::82]:25

A status of 3xx carries the address after "@" as its Location; --captive answers every request
with a captive-portal API's state (RFC 8908): captive, sign in at URL. --https serves 200 over
TLS with the certificate PREFIX.pem and its key PREFIX.key; --dated makes the HTTP listener at
ADDR:PORT send a Date header that many seconds off the real time (a server whose clock is
wrong, or a client's that is). --large serves a page of BYTES bytes, its head and body
written in one piece (one) or the head first and the body a moment later (split).

Every listener binds before "ready" is printed, so the harness starts the program only once
they all take connections. Each received request or greeting is appended to the log file, so
a scenario can show what really arrived."""

import argparse
import email.utils
import json
import socket
import ssl
import sys
import threading
import time

REASONS = {200: "OK", 302: "Found", 404: "Not Found", 500: "Internal Server Error",
           511: "Network Authentication Required"}
LOG_LOCK = threading.Lock()


def log(path, text):
    if not path:
        return
    with LOG_LOCK, open(path, "a", encoding="latin-1") as f:
        f.write(text + "\n")


def read_request(conn):
    """Reads up to the end of the request head (or what came within the time limit)."""
    conn.settimeout(3)
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data


def serve_http(sock, status, where, log_path, location=None, body=None, content_type="text/html"):
    if body is None:
        body = ("<html><body>lab host %s answers %d</body></html>\n" % (where, status)).encode()
    extra = "Location: %s\r\n" % location if location else ""
    head = ("HTTP/1.0 %d %s\r\nContent-Type: %s\r\n%sContent-Length: %d\r\n"
            "Connection: close\r\n\r\n" % (status, REASONS.get(status, "Status"), content_type,
                                            extra, len(body)))
    reply = head.encode() + body
    while True:
        conn, peer = sock.accept()
        with conn:
            request = read_request(conn)
            log(log_path, "http %s from %s: %r" % (where, peer[0], request))
            try:
                conn.sendall(reply)
            except OSError:
                pass


def serve_dated(sock, status, where, log_path, offset):
    """As serve_http, with a Date header offset seconds off the real time."""
    body = ("<html><body>lab host %s answers %d</body></html>\n" % (where, status)).encode()
    while True:
        conn, peer = sock.accept()
        with conn:
            request = read_request(conn)
            log(log_path, "http %s from %s: %r" % (where, peer[0], request))
            date = email.utils.formatdate(time.time() + offset, usegmt=True)
            head = ("HTTP/1.0 %d %s\r\nDate: %s\r\nContent-Type: text/html\r\n"
                    "Content-Length: %d\r\nConnection: close\r\n\r\n"
                    % (status, REASONS.get(status, "Status"), date, len(body)))
            try:
                conn.sendall(head.encode() + body)
            except OSError:
                pass


def serve_https(sock, where, log_path, prefix):
    """200 over TLS; a client that refuses the certificate ends its connection in the
    handshake, which is logged. A prefix of "plain" answers the first bytes in plain HTTP,
    as a web server on the HTTPS port that speaks no TLS."""
    if prefix == "plain":
        while True:
            conn, peer = sock.accept()
            with conn:
                conn.settimeout(3)
                try:
                    log(log_path, "https %s from %s, answered in plain HTTP: %d bytes" % (
                        where, peer[0], len(conn.recv(4096))))
                    conn.sendall(b"HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                except OSError:
                    pass
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(prefix + ".pem", prefix + ".key")
    body = ("<html><body>lab host %s answers 200 over TLS</body></html>\n" % where).encode()
    reply = ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n"
             "Connection: close\r\n\r\n" % len(body)).encode() + body
    while True:
        conn, peer = sock.accept()
        conn.settimeout(3)
        try:
            with context.wrap_socket(conn, server_side=True) as tls:
                request = read_request(tls)
                log(log_path, "https %s from %s: %r" % (where, peer[0], request))
                tls.sendall(reply)
        except (OSError, ssl.SSLError) as e:
            log(log_path, "https %s from %s: handshake ended: %s" % (where, peer[0], e))
            conn.close()


def serve_large(sock, where, log_path, size, split):
    body = b"x" * size
    head = ("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n"
            "Connection: close\r\n\r\n" % size).encode()
    while True:
        conn, peer = sock.accept()
        with conn:
            request = read_request(conn)
            log(log_path, "http %s from %s: %r" % (where, peer[0], request))
            try:
                if split:
                    conn.sendall(head)
                    time.sleep(0.05)
                    conn.sendall(body)
                else:
                    conn.sendall(head + body)
                # Let the peer read what got through before the close.
                conn.shutdown(socket.SHUT_WR)
                conn.settimeout(5)
                while conn.recv(4096):
                    pass
            except OSError:
                pass


def serve_tcp(sock, where, log_path):
    while True:
        conn, peer = sock.accept()
        with conn:
            conn.settimeout(2)
            try:
                data = conn.recv(1024)
            except OSError:
                data = b""
            log(log_path, "tcp %s from %s: %r" % (where, peer[0], data))


def listen(address):
    """ADDR:PORT, an IPv6 address in brackets."""
    host, port = address.rsplit(":", 1)
    family = socket.AF_INET6 if host.startswith("[") else socket.AF_INET
    host = host.strip("[]")
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, int(port)))
    sock.listen(64)
    return sock


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--http", action="append", default=[], help="ADDR:PORT=STATUS")
    parser.add_argument("--tcp", action="append", default=[], help="ADDR:PORT")
    parser.add_argument("--captive", action="append", default=[], help="ADDR:PORT=SIGN_IN_URL")
    parser.add_argument("--https", action="append", default=[], help="ADDR:PORT=CERT_PREFIX|plain")
    parser.add_argument("--dated", action="append", default=[], help="ADDR:PORT=SECONDS")
    parser.add_argument("--large", action="append", default=[], help="ADDR:PORT=BYTES:one|split")
    parser.add_argument("--log", default="")
    args = parser.parse_args()
    threads = []
    dated = dict(entry.split("=", 1) for entry in args.dated)
    for entry in args.https:
        where, prefix = entry.split("=", 1)
        threads.append(threading.Thread(target=serve_https,
                                        args=(listen(where), where, args.log, prefix), daemon=True))
    for entry in args.http:
        where, status = entry.split("=", 1)
        status, _, location = status.partition("@")
        sock = listen(where)
        if where in dated:
            threads.append(threading.Thread(target=serve_dated, args=(
                sock, int(status), where, args.log, float(dated[where])), daemon=True))
            continue
        threads.append(threading.Thread(target=serve_http, args=(sock, int(status), where, args.log,
                                                                 location or None),
                                        daemon=True))
    for entry in args.large:
        where, shape = entry.split("=", 1)
        size, _, how = shape.partition(":")
        threads.append(threading.Thread(target=serve_large, args=(
            listen(where), where, args.log, int(size), how == "split"), daemon=True))
    for entry in args.captive:
        where, url = entry.split("=", 1)
        state = json.dumps({"captive": True, "user-portal-url": url}).encode()
        sock = listen(where)
        threads.append(threading.Thread(target=serve_http,
                                        args=(sock, 200, where, args.log, None, state,
                                              "application/captive+json"), daemon=True))
    for where in args.tcp:
        sock = listen(where)
        threads.append(threading.Thread(target=serve_tcp, args=(sock, where, args.log), daemon=True))
    for t in threads:
        t.start()
    print("ready", flush=True)
    # Serve until the harness ends us.
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
