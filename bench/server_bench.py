"""The research server's benchmarks, run by bench/run.py (--only server):

  a. posts/s on the level-record route, 50 connections, 10 s (wrk), SQLite and PostgreSQL,
     against the Python reference server (http.server + sqlite3, a commit per post) in the
     same run; every post of ours carries an Idempotency-Key of its own, as the game's do;
  b. p99 latency with 10^3 and with 10^6 records already stored;
  c. 200 slow clients (one byte every 2 s) while probes keep asking: probe latency, and when
     each slow client was closed;
  d. records acknowledged and stored across two kill -9s of the server under load;
  e-g. a class loading the game over one 8 Mbit/s link, 1,000 clients reading nothing of it, and
     posts/s against SQLite's own limit (bench/school_network.py).

The forms are written from the record's shared description (bench_record_fields). PostgreSQL
runs through server/tests/with-postgres.sh with its syncs on (ZORVIK_PG_DURABLE=1); without
the PostgreSQL programs those rows say so. Every process started here is ended here.
"""
import csv
import http.client
import os
import random
import re
import selectors
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.parse

import school_network  # bench/school_network.py

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SAMPLE = {"IdPartida": "12", "Nivel": "6", "TiempoInicio": "2024-05-01 10:00:00", "Tiempo1": "5321",
          "Tiempo2": "8410", "PasosProp": "5", "PasosDados": "5", "PasosOptimo": "4",
          "VectorPosiciones": "[0,1,0,0,3,0,2,0,4]", "VectorProp": "[(derecha,1)(abajo,1)(derecha,1)]",
          "VectorEjecutado": "[6,7,4,5]", "VectorOptimo": "NA", "Ganador": "1"}
FIRST_TAG = 10 ** 6  # Tiempo1 of the kill -9 run's records
BY_KIND = {"integer": "1", "datetime": "2024-05-01 10:00:00", "text": "NA"}


def record_fields(a):
    out = subprocess.run([os.path.join(a.bench_bin, "bench_record_fields"), "estadistica"], capture_output=True,
                         text=True, check=True).stdout
    path = re.search(r"^path (\S+)", out, re.M).group(1)
    fields = re.findall(r"^field (\S+) (\S+) \d+", out, re.M)
    return path, fields


def form(fields, **values):
    return urllib.parse.urlencode([(n, str(values.get(n, SAMPLE.get(n, BY_KIND[k])))) for n, k in fields])


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Proc:
    """A process in a session of its own; stop() ends the whole group."""

    def __init__(self, cmd, ready, env=None, timeout=30):
        self.p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  start_new_session=True, env=env)
        self.match = None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.p.stdout.readline()
            if not line:
                break
            self.match = re.search(ready, line.strip())
            if self.match:
                break
        if not self.match:
            self.stop()
            raise RuntimeError(f"did not start: {' '.join(cmd[:3])}")

    def kill9(self):
        os.kill(self.p.pid, signal.SIGKILL)
        self.p.wait()

    def stop(self):
        if self.p.poll() is None:
            try:
                os.killpg(self.p.pid, signal.SIGTERM)
                self.p.wait(timeout=30)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                try:
                    os.killpg(self.p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.p.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def serve(a, db, *extra, port=0):
    srv = Proc([a.server, "serve", "--db", db, "--port", str(port), *extra], r"listening on \S*?(\d+)\s*$")
    srv.port = int(srv.match.group(1))
    return srv


def start_postgres():
    """A throwaway PostgreSQL with syncs on; None when its programs are missing."""
    script = os.path.join(ROOT, "server", "tests", "with-postgres.sh")
    env = dict(os.environ, ZORVIK_PG_DURABLE="1")
    try:
        return Proc([script, "sh", "-c", 'echo "PG $ZORVIK_TEST_PG"; exec sleep 3600'], r"^PG (\S+)$", env=env,
                    timeout=60)
    except RuntimeError:
        return None


def wrk(port, seconds, body, keyed, conns=50):
    env = dict(os.environ, ZORVIK_BENCH_BODY=body, ZORVIK_BENCH_KEYS="1" if keyed else "0")
    p = subprocess.run(["wrk", "-t4", f"-c{conns}", f"-d{seconds}s", "--timeout", "5s", "-s",
                        os.path.join(HERE, "post.lua"), f"http://127.0.0.1:{port}/api/estadistica"],
                       capture_output=True, text=True, env=env, timeout=seconds + 60)
    m = re.search(r"RESULT (.*)", p.stdout)
    if p.returncode != 0 or not m:
        raise RuntimeError(f"wrk failed ({p.returncode}): {p.stderr.strip()[-300:]} {p.stdout[-300:]}")
    return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", m.group(1))}


def exported_levels(a, db, tmp, name):
    """(number, Tiempo1) of every stored level record, read through the server's raw export."""
    out = os.path.join(tmp, "export-" + name)
    subprocess.run([a.server, "export", "--db", db, "--out", out, "--raw"], capture_output=True, check=True,
                   timeout=600)
    with open(os.path.join(out, "estadistica.csv"), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    head = rows[0]
    i, t = head.index("Id"), head.index("Tiempo1")
    return [(int(r[i]), int(r[t])) for r in rows[1:]]


# ------------------------------------------------------------------ a. throughput

def throughput(a, tmp, row, log, fields, pg, seconds):
    body = form(fields)
    db = os.path.join(tmp, "server-a.db")
    results = {}
    with serve(a, db) as srv:
        results["ours"] = wrk(srv.port, seconds, body, True)
    stored = len(exported_levels(a, db, tmp, "a"))
    with Proc([sys.executable, os.path.join(HERE, "reference_server.py"), "--db", os.path.join(tmp, "ref.db"),
               "--lifetime", str(seconds + 60), "--fields", ",".join(n for n, _ in fields)],
              r"listening on (\d+)") as ref:
        results["ref"] = wrk(int(ref.match.group(1)), seconds, body, False)
    if pg:
        with serve(a, pg) as srv:
            results["pg"] = wrk(srv.port, seconds, body, True)
    for name, r in results.items():
        log(f"  {name}: {r['rps']:.0f} posts/s, p50 {r['p50_ms']:.2f} ms, p99 {r['p99_ms']:.2f} ms, "
            f"{int(r['errors'])} errors")
    ours, ref = results["ours"], results["ref"]
    acked = int(ours["requests"] - ours["errors"])
    log(f"  SQLite: {acked} acknowledged, {stored} stored (wrk leaves up to 50 requests unanswered at its end)")
    ratio = ours["rps"] / ref["rps"]
    row("7a posts/s SQLite, 50 conn, 10 s", f"{ours['rps']:.0f}/s", f"{ref['rps']:.0f}/s", f"{ratio:.1f}x",
        ">= 10x", ratio >= 10 and ours["errors"] == 0)
    row("7a p99 SQLite", f"{ours['p99_ms']:.2f} ms", f"{ref['p99_ms']:.2f} ms", "-", "< 50 ms",
        ours["p99_ms"] < 50)
    row("7a stored vs acknowledged (SQLite)", f"{stored} stored", f"{acked} acked", f"+{stored - acked} in flight",
        "0 <= d <= 50", 0 <= stored - acked <= 50)
    if "pg" in results:
        p = results["pg"]
        r = p["rps"] / ref["rps"]
        row("7a posts/s PostgreSQL", f"{p['rps']:.0f}/s", f"{ref['rps']:.0f}/s", f"{r:.1f}x", ">= 5x",
            r >= 5 and p["errors"] == 0)
        row("7a p99 PostgreSQL", f"{p['p99_ms']:.2f} ms", "-", "-", "report", None)
    else:
        row("7a posts/s PostgreSQL", "-", "-", "skipped: no PostgreSQL programs", ">= 5x", None)


# ------------------------------------------------------------------ b. latency as the table grows

def prefill(a, db, rows, fields):
    """The server's tables, then `rows` level records with keys, written straight into the file."""
    with serve(a, db):
        pass
    names = [n for n, _ in fields]
    values = [SAMPLE.get(n, BY_KIND[k]) for n, k in fields]
    t = names.index("Tiempo1")
    con = sqlite3.connect(db)
    cols = ",".join(f'"{n}"' for n in names) + ',"received_at","idempotency_key"'
    marks = ",".join("?" * (len(names) + 2))

    def gen():
        for i in range(rows):
            v = list(values)
            v[t] = str(i)
            yield v + ["2024-05-01T10:00:00Z", f"pre-{i:09d}-{random.getrandbits(32):08x}"]

    con.execute("BEGIN")
    con.executemany(f'INSERT INTO estadistica ({cols}) VALUES ({marks})', gen())
    con.commit()
    con.close()
    # The file's pages reach the disk now, not during the measured posts' syncs.
    os.sync()


def growth(a, tmp, row, log, fields, seconds):
    body = form(fields)
    p99 = {}
    for rows in (1000, 1000000):
        db = os.path.join(tmp, f"grow-{rows}.db")
        t0 = time.monotonic()
        prefill(a, db, rows, fields)
        log(f"  {rows} records written in {time.monotonic() - t0:.1f} s")
        with serve(a, db) as srv:
            wrk(srv.port, 2, body, True)  # warm-up: the file's pages into the cache, for both sizes
            r = wrk(srv.port, seconds, body, True)
        p99[rows] = r["p99_ms"]
        log(f"  {rows} stored: {r['rps']:.0f} posts/s, p50 {r['p50_ms']:.2f} ms, p99 {r['p99_ms']:.2f} ms")
    ratio = p99[1000000] / p99[1000]
    row("7b p99 at 10^6 vs 10^3 stored", f"{p99[1000000]:.2f} ms", f"{p99[1000]:.2f} ms", f"{ratio:.2f}x", "< 2x",
        ratio < 2)


# ------------------------------------------------------------------ c. slow clients

def slow_clients(a, tmp, row, log, fields, count=200, deadline=10):
    db = os.path.join(tmp, "slow.db")
    # All clients come from 127.0.0.1, so the cap per address is lifted to show the deadline.
    with serve(a, db, "--request-timeout", str(deadline), "--max-per-address", "0") as srv:
        head = (f"POST /api/estadistica HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                f"application/x-www-form-urlencoded\r\nContent-Length: 400\r\n\r\n").encode()
        sel = selectors.DefaultSelector()
        opened, closed = {}, {}
        for i in range(count):
            s = socket.create_connection(("127.0.0.1", srv.port))
            s.setblocking(False)
            opened[s] = time.monotonic()
            sel.register(s, selectors.EVENT_READ, i)
        probes, failed = [], 0
        kinds = {"lookup": [], "post": []}
        stop = threading.Event()

        def probe():
            nonlocal failed
            keep = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=5)
            n = 0
            while not stop.is_set():
                n += 1
                t0 = time.monotonic()
                try:
                    if n % 2:
                        c = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=5)
                        c.request("GET", "/api/usuario/100")
                        c.getresponse().read()
                        c.close()
                    else:
                        keep.request("POST", "/api/estadistica", form(fields, Tiempo1=n),
                                     {"Content-Type": "application/x-www-form-urlencoded",
                                      "Idempotency-Key": f"probe-{n}"})
                        if keep.getresponse().read() is None:
                            raise RuntimeError("no reply")
                    ms = (time.monotonic() - t0) * 1000
                    probes.append(ms)
                    kinds["lookup" if n % 2 else "post"].append(ms)
                except Exception:
                    failed += 1
                    keep = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=5)
                time.sleep(0.1)

        prober = threading.Thread(target=probe)
        prober.start()
        sent = 0
        next_byte = time.monotonic()
        end = time.monotonic() + deadline + 6
        while time.monotonic() < end and len(closed) < count:
            now = time.monotonic()
            if now >= next_byte and sent < len(head):
                for s in list(opened):
                    if s not in closed:
                        try:
                            s.send(head[sent:sent + 1])
                        except OSError:
                            pass
                sent += 1
                next_byte = now + 2
            for key, _ in sel.select(timeout=0.05):
                s = key.fileobj
                try:
                    data = s.recv(4096)
                except (ConnectionResetError, BlockingIOError):
                    data = b""
                if not data:
                    closed[s] = time.monotonic() - opened[s]
                    sel.unregister(s)
        stop.set()
        prober.join()
        for s in opened:
            s.close()
    after = sorted(closed.values())
    log("  probe maxima: lookups on new connections %.1f ms, keyed posts (a durable commit each) %.1f ms"
        % (max(kinds["lookup"] or [0]), max(kinds["post"] or [0])))
    log(f"  {len(probes)} probes, {failed} failed; max {max(probes):.1f} ms, p99 "
        f"{sorted(probes)[int(len(probes) * 0.99) - 1]:.1f} ms; {len(closed)} of {count} slow clients closed, "
        f"after {after[0]:.2f} to {after[-1]:.2f} s" if after else "  no slow client was closed")
    worst = max(probes) if probes else float("inf")
    row("7c probes during 200 slow clients", f"max {worst:.1f} ms", f"{len(probes)} probes, {failed} failed", "-",
        "every probe < 100 ms", worst < 100 and failed == 0)
    ok = len(closed) == count and after and after[0] >= deadline - 0.2 and after[-1] <= deadline + 1
    row("7c slow clients closed at the deadline", f"{len(closed)}/{count}",
        f"{after[0]:.2f}-{after[-1]:.2f} s" if after else "-", f"deadline {deadline} s",
        "all, within 1 s of it", ok)


# ------------------------------------------------------------------ d. kill -9 under load

def kill_under_load(a, tmp, row, log, fields, db, name, senders=16, span=2.0):
    port = free_port()
    lock = threading.Lock()
    acked, sent = {}, set()
    tags = iter(range(FIRST_TAG, 10 ** 9))
    go = threading.Event()
    go.set()

    def post(conn, tag):
        conn.request("POST", "/api/estadistica", form(fields, Tiempo1=tag),
                     {"Content-Type": "application/x-www-form-urlencoded", "Idempotency-Key": f"k-{tag}"})
        r = conn.getresponse()
        body = r.read().decode()
        m = re.search(r'"Id":(\d+)', body)
        return r.status, int(m.group(1)) if m else None

    def sender():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        while go.is_set():
            with lock:
                tag = next(tags)
                sent.add(tag)
            try:
                status, number = post(conn, tag)
                if status == 200:
                    with lock:
                        acked[tag] = number
            except Exception:
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
                time.sleep(0.01)

    threads = [threading.Thread(target=sender) for _ in range(senders)]
    srv = serve(a, db, port=port)
    for t in threads:
        t.start()
    try:
        for _ in range(2):
            time.sleep(span)
            srv.kill9()
            time.sleep(0.2)
            srv = serve(a, db, port=port)
        time.sleep(span)
    finally:
        go.clear()
        for t in threads:
            t.join()
    # What got no answer is sent again with its key, as the game's outbox does.
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    for tag in sorted(sent - set(acked)):
        status, number = post(conn, tag)
        if status == 200:
            acked[tag] = number
    srv.stop()
    rows = exported_levels(a, db, tmp, "kill-" + name)
    by_tag = {}
    for number, tag in rows:
        if tag >= FIRST_TAG:  # the throughput run's records share the PostgreSQL tables
            by_tag.setdefault(tag, []).append(number)
    lost = [t for t, n in acked.items() if by_tag.get(t) != [n]]
    dups = sum(len(v) - 1 for v in by_tag.values())
    stored = sum(len(v) for v in by_tag.values())
    log(f"  {name}: {len(sent)} sent, {len(acked)} acknowledged (after resending), {stored} stored, "
        f"{len(lost)} lost or renumbered, {dups} duplicates")
    row(f"7d kill -9 twice under load ({name})", f"{stored} stored", f"{len(acked)} acked",
        f"{len(lost)} lost, {dups} dup", "acked = stored, 0 dup", not lost and dups == 0 and stored == len(acked))


def run(a, tmp, row, log):
    log("[7] research server: throughput, growth, slow clients, kill -9 (bench/server_bench.py)")
    seconds = 3 if a.quick else 10
    path, fields = record_fields(a)
    if path != "/api/estadistica":
        raise RuntimeError(f"level record path is {path}")
    pg_proc = start_postgres()
    pg = pg_proc.match.group(1) if pg_proc else None
    log("  PostgreSQL: " + ("throwaway server with syncs on" if pg else "not available"))
    try:
        for name, step in [("throughput", lambda: throughput(a, tmp, row, log, fields, pg, seconds)),
                           ("growth", lambda: growth(a, tmp, row, log, fields, seconds)),
                           ("slow clients", lambda: slow_clients(a, tmp, row, log, fields)),
                           ("kill sqlite", lambda: kill_under_load(a, tmp, row, log, fields,
                                                                   os.path.join(tmp, "kill.db"), "SQLite")),
                           ("kill pg", lambda: pg and kill_under_load(a, tmp, row, log, fields, pg, "PostgreSQL")),
                           ("school network", lambda: school_network.run(a, row, log))]:
            try:
                step()
            except Exception as e:  # one part failing does not stop the others
                row(f"7 {name}", "FAILED", "-", str(e)[:200], "-", False)
    finally:
        if pg_proc:
            pg_proc.stop()
