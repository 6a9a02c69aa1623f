#!/usr/bin/env python3
"""The research server on a school's network, run by bench/server_bench.py (or alone):

  e. a class of 25 browsers loading the game (2.2 MB, uncompressed) at once over one 8 Mbit/s
     link: a network namespace of its own (unshare -n) whose loopback is held to 8 Mbit/s by tc;
     how many downloads arrive whole, how long the last takes, and what the log says;
  f. 1,000 clients that ask for the game and read nothing: the server's resident memory;
  g. posts/s of the server against SQLite's own limit with the same tables and the same commit
     grouping (rows per commit as the server made them), on the same disk.

python3 bench/school_network.py --server build/zorvik-research-server [--only e,f,g]
Every process started here is ended here; nothing leaves the machine (e runs on a loopback in
a namespace of its own).
"""
import argparse
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GAME_BYTES = 2_200_000


def make_site(tmp):
    site = os.path.join(tmp, "site")
    os.makedirs(site, exist_ok=True)
    with open(os.path.join(site, "zorvik.wasm"), "wb") as f:
        f.write(os.urandom(GAME_BYTES))
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!doctype html><title>Zorvik</title>")
    return site


def start(server, db, *extra):
    p = subprocess.Popen([server, "serve", "--db", db, "--port", "0", *extra], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    m = re.search(r":(\d+)\s*$", line)
    if not m:
        p.kill()
        raise RuntimeError("server did not start: " + line)
    log = []
    threading.Thread(target=lambda: log.extend(p.stderr), daemon=True).start()
    return p, int(m.group(1)), log


def stop(p):
    p.terminate()
    try:
        p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def download(port, path, out, i):
    t0 = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=120)
    s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
    data = b""
    while True:
        try:
            chunk = s.recv(65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    s.close()
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"Content-Length: (\d+)", head)
    out[i] = (len(body), int(m.group(1)) if m else -1, time.monotonic() - t0)


# ------------------------------------------------------------------ e. 25 browsers, one 8 Mbit/s link

def link_inside(a):
    """Runs inside the namespace: loopback up and held to 8 Mbit/s, then the class loads the game."""
    # An Ethernet-sized MTU: tbf drops packets larger than its bucket, and loopback's are 64 KiB.
    subprocess.run(["ip", "link", "set", "lo", "mtu", "1500", "up"], check=True)
    subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "8mbit", "burst", "64kb",
                    "latency", "2s"], check=True)
    tmp = tempfile.mkdtemp(prefix="zv-link-")
    try:
        site = make_site(tmp)
        p, port, log = start(a.server, os.path.join(tmp, "r.db"), "--web", site)
        try:
            got = {}
            t0 = time.monotonic()
            threads = [threading.Thread(target=download, args=(port, "/zorvik.wasm", got, i)) for i in range(25)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            took = time.monotonic() - t0
        finally:
            stop(p)
        whole = sum(1 for n, want, _ in got.values() if n == want == GAME_BYTES)
        cut = sum(1 for line in log if "reply cut" in line)
        logged200 = sum(1 for line in log if "GET /zorvik.wasm 200" in line)
        print(f"RESULT whole={whole} of=25 last={took:.1f} first={min(t for _, _, t in got.values()):.1f} "
              f"cut_logged={cut} logged200={logged200}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def link(a, row, log):
    if os.geteuid() != 0 or not shutil.which("tc") or not shutil.which("unshare"):
        row("7e class of 25 loads the game over 8 Mbit/s", "-", "-", "skipped: needs root, tc and unshare", "all", None)
        return
    p = subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__), "--server", a.server,
                        "--inside-link"], capture_output=True, text=True, timeout=600)
    m = re.search(r"RESULT (.*)", p.stdout)
    if not m:
        raise RuntimeError(f"link run failed: {p.stderr[-300:]}")
    r = dict(re.findall(r"(\w+)=([0-9.]+)", m.group(1)))
    log(f"  25 x {GAME_BYTES} bytes over 8 Mbit/s: {r['whole']} whole, first {r['first']} s, last {r['last']} s, "
        f"{r['cut_logged']} logged as cut")
    row("7e class of 25 loads the game (2.2 MB, uncompressed) at once over one 8 Mbit/s link",
        f"{r['whole']}/25 whole", f"last after {r['last']} s (55 MB at 8 Mbit/s: 55 s)",
        f"{r['cut_logged']} cut in the log", "all 25", r["whole"] == "25")


# ------------------------------------------------------------------ f. memory of replies waiting

def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def memory(a, row, log, count=1000):
    tmp = tempfile.mkdtemp(prefix="zv-mem-")
    try:
        site = make_site(tmp)
        p, port, _ = start(a.server, os.path.join(tmp, "r.db"), "--web", site, "--max-per-address", "0")
        socks = []
        try:
            download(port, "/zorvik.wasm", {}, 0)
            before = rss_kb(p.pid)
            for _ in range(count):
                s = socket.create_connection(("127.0.0.1", port))
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.sendall(b"GET /zorvik.wasm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                socks.append(s)
            time.sleep(3)
            during = rss_kb(p.pid)
        finally:
            for s in socks:
                s.close()
            stop(p)
        per = (during - before) / count
        log(f"  {count} clients reading nothing of the game: RSS {before / 1024:.1f} MB -> {during / 1024:.1f} MB "
            f"({per:.1f} KB each)")
        row(f"7f server memory, {count} clients asking for the game and reading nothing",
            f"{during / 1024:.1f} MB", f"{before / 1024:.1f} MB before", f"{per:.1f} KB a client",
            "far below a copy each (2.2 GB)", during < 200 * 1024)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ------------------------------------------------------------------ g. against SQLite's own limit

def level_form(a):
    sys.path.insert(0, HERE)
    import server_bench
    path, fields = server_bench.record_fields(a)
    return fields, server_bench.form(fields), server_bench.wrk


def sqlite_limit(db, fields, group, seconds):
    """Rows/s into the server's own table, `group` rows a commit, WAL and full syncs as the server."""
    con = sqlite3.connect(db, isolation_level=None)
    con.execute("PRAGMA journal_mode=WAL")
    con.execute("PRAGMA synchronous=FULL")
    names = [n for n, _ in fields]
    cols = ",".join(f'"{n}"' for n in names) + ',"received_at","idempotency_key"'
    sql = f'INSERT INTO estadistica ({cols}) VALUES ({",".join("?" * (len(names) + 2))})'
    values = ["1"] * len(names)
    n = 0
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        con.execute("BEGIN IMMEDIATE")
        con.executemany(sql, [values + ["2024-05-01T10:00:00.000Z", f"k{group}-{n + i}"] for i in range(group)])
        con.execute("COMMIT")
        n += group
    rate = n / (time.monotonic() - t0)
    con.close()
    return rate


def ratio(a, row, log, seconds=10):
    fields, body, wrk = level_form(a)
    tmp = tempfile.mkdtemp(prefix="zv-ratio-", dir=getattr(a, "disk", None))
    try:
        db = os.path.join(tmp, "server.db")
        p, port, _ = start(a.server, db)
        try:
            # The commits the server makes: its syncs during the run (one a commit in WAL mode
            # with full syncs; the checkpoints add a few).
            perf = subprocess.Popen(["perf", "stat", "-x,", "-e", "syscalls:sys_enter_fdatasync,syscalls:sys_enter_fsync",
                                     "-p", str(p.pid)], stderr=subprocess.PIPE, text=True) if shutil.which("perf") else None
            time.sleep(0.5)
            r = wrk(port, seconds, body, True)
            syncs = None
            if perf:
                perf.send_signal(2)
                out = perf.communicate(timeout=30)[1]
                counts = [int(m.group(1)) for m in re.finditer(r"^(\d+),,syscalls", out, re.M)]
                syncs = sum(counts) if counts else None
        finally:
            stop(p)
        posts = r["rps"]
        rows = r["requests"]
        # A commit in WAL mode with full syncs makes one sync of the log (checkpoints add theirs).
        group = max(1, round(rows / syncs)) if syncs else 50
        log(f"  server: {posts:.0f} posts/s, p99 {r['p99_ms']:.2f} ms" +
            (f", {syncs} syncs: about {rows / syncs:.1f} records a commit" if syncs else ""))
        raw = os.path.join(tmp, "raw.db")
        shutil.copy(db, raw)
        limits = {}
        for g in sorted({group, 50}):
            limits[g] = sqlite_limit(raw, fields, g, seconds)
            log(f"  SQLite alone, {g} rows a commit: {limits[g]:.0f} rows/s")
        limit = limits[group]
        row("7g posts/s against SQLite's own limit (same tables, same rows a commit, same disk)",
            f"{posts:.0f}/s", f"{limit:.0f}/s at {group} rows a commit", f"{posts / limit:.2f}", "report", None)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run(a, row, log, only=("e", "f", "g")):
    for key, step in [("e", link), ("f", memory), ("g", ratio)]:
        if key not in only:
            continue
        try:
            step(a, row, log)
        except Exception as e:  # one part failing does not stop the others
            row(f"7{key}", "FAILED", "-", str(e)[:200], "-", False)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--bench-bin", dest="bench_bin", default=None)
    ap.add_argument("--only", default="e,f,g")
    ap.add_argument("--disk", default=None, help="folder for the databases (default: the system's temp)")
    ap.add_argument("--inside-link", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    a.server = os.path.abspath(a.server)
    if a.inside_link:
        link_inside(a)
        return
    if not a.bench_bin:
        a.bench_bin = os.path.join(os.path.dirname(os.path.dirname(a.server)), "build", "bench")
        if not os.path.isdir(a.bench_bin):
            a.bench_bin = os.path.join(os.path.dirname(a.server), "bench")

    def row(*cells):
        print("| " + " | ".join("-" if c is None else ("yes" if c is True else "no" if c is False else str(c))
                                for c in cells) + " |", flush=True)

    run(a, row, lambda s: print(s, flush=True), a.only.split(","))


if __name__ == "__main__":
    main()
