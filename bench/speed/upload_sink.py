#!/usr/bin/env python3
"""The far end of curl's upload in the speed benchmarks: takes a POST with a Content-Length
body, reads the body whole, and only then answers 200 with the byte count and the receive time
(from the end of the request head to the last byte), so curl's own figure ends when the
service has the bytes, not when the kernel took them.

Usage: upload_sink.py ADDRESS PORT     (prints "ready" once it listens)"""

import http.server
import socket
import sys
import time

MAX_BODY = 4 << 30
# Idle limit per read, total limit per request: a stalled or endless client cannot hold a
# thread for ever.
IDLE_S = 10
TOTAL_S = 120
CHUNK = 256 * 1024


class Sink(http.server.BaseHTTPRequestHandler):
    timeout = IDLE_S
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            length = -1
        if not 0 <= length <= MAX_BODY:
            self.send_error(411 if length < 0 else 413)
            return
        start = time.monotonic()
        deadline = start + TOTAL_S
        buf = bytearray(CHUNK)
        view = memoryview(buf)
        got = 0
        while got < length:
            if time.monotonic() > deadline:
                self.close_connection = True
                return
            n = self.rfile.readinto(view[:min(CHUNK, length - got)])
            if not n:
                self.close_connection = True
                return
            got += n
        elapsed = time.monotonic() - start
        body = b"%d bytes in %.6f s\n" % (got, elapsed)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        super().server_bind()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: upload_sink.py ADDRESS PORT")
    server = Server((sys.argv[1], int(sys.argv[2])), Sink)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
