#!/usr/bin/env python3
"""A slow HTTP peer on 127.0.0.1: every request waits 2 s, then gets a short reply.
Prints "listening on PORT" once ready. Ends itself after --lifetime seconds."""
import argparse
import http.server
import threading
import time


class Slow(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        time.sleep(self.server.delay)
        body = b'{"status":"ok","Id":1,"record":"estadistica"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = reply
    do_POST = reply

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--delay", type=float, default=2.0)
    ap.add_argument("--lifetime", type=float, default=120.0)
    a = ap.parse_args()
    srv = Server(("127.0.0.1", 0), Slow)
    srv.delay = a.delay
    threading.Timer(a.lifetime, srv.shutdown).start()
    print("listening on", srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
