#!/usr/bin/env python3
"""The reference for the research server benchmark: a plain level-record endpoint on Python's
http.server and sqlite3. POST /api/estadistica with the record's url-encoded fields (--fields,
from the shared record description) stores one row, commits, and replies with its number.
Prints "listening on PORT" once ready."""
import argparse
import http.server
import json
import sqlite3
import threading
import urllib.parse

FIELDS = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8"), keep_blank_values=True)
        if self.path != "/api/estadistica" or sorted(form) != sorted(FIELDS):
            self.send(400, b'{"status":"error"}')
            return
        values = [form[f][0] for f in FIELDS]
        with self.server.lock:
            cur = self.server.db.execute(
                "INSERT INTO estadistica (%s) VALUES (%s)" % (",".join(FIELDS), ",".join("?" * len(FIELDS))), values)
            self.server.db.commit()
            rid = cur.lastrowid
        self.send(200, json.dumps({"status": "ok", "Id": rid, "record": "estadistica"}).encode())

    def send(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--db", required=True)
    ap.add_argument("--lifetime", type=float, default=60.0)
    ap.add_argument("--fields", required=True, help="the level record's fields, comma-separated")
    a = ap.parse_args()
    FIELDS.extend(a.fields.split(","))
    srv = Server(("127.0.0.1", 0), Handler)
    srv.db = sqlite3.connect(a.db, check_same_thread=False)
    srv.db.execute("CREATE TABLE IF NOT EXISTS estadistica (Id INTEGER PRIMARY KEY AUTOINCREMENT, %s, "
                   "received_at TEXT DEFAULT CURRENT_TIMESTAMP)" % ",".join(FIELDS))
    srv.db.commit()
    srv.lock = threading.Lock()
    threading.Timer(a.lifetime, srv.shutdown).start()
    print("listening on", srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
