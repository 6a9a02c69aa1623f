#!/usr/bin/env python3
"""Zorvik's benchmarks: runs each one against its reference in the same run and prints a summary.

    bench/run.py --build BUILD [--only NAME,...] [--quick]

Every benchmark is bounded in time, talks only to 127.0.0.1 and ends the processes it starts.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = []  # (benchmark, figure, reference, ratio or value, goal, met)


def log(*args):
    print(*args, flush=True)


def row(name, figure, reference, ratio, goal, met):
    ROWS.append((name, figure, reference, ratio, goal, "yes" if met else ("no" if met is not None else "n/a")))
    log(f"  => {name}: {figure} | reference {reference} | {ratio} | goal {goal} | met: {ROWS[-1][5]}")


def run(cmd, timeout, env=None, **kw):
    """Runs a command to its end (or kills it, with its group, at the time limit)."""
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         start_new_session=True, **kw)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        raise RuntimeError(f"timed out after {timeout} s: {' '.join(cmd)}")
    return p.returncode, out, err


class Background:
    """A server process for the length of a with-block; its whole group is ended afterwards."""

    def __init__(self, cmd, ready=r"listening on \S*?(\d+)\s*$", env=None, timeout=15):
        self.p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  start_new_session=True, env=env)
        self.port = None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.p.stdout.readline()
            if not line:
                break
            m = re.search(ready, line.strip())
            if m:
                self.port = int(m.group(1))
                break
        if self.port is None:
            self.stop()
            raise RuntimeError(f"did not start: {' '.join(cmd)}")
        # What the process writes after it is ready is read and dropped, so a full pipe never
        # stops a server that logs every request.
        threading.Thread(target=lambda out: [None for _ in out], args=(self.p.stdout,), daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if self.p.poll() is None:
            try:
                os.killpg(self.p.pid, signal.SIGTERM)
                self.p.wait(timeout=5)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                try:
                    os.killpg(self.p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.p.wait()


def percentile(values, q):
    v = sorted(values)
    k = (len(v) - 1) * q
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def game_env(extra=None):
    env = dict(os.environ)
    env.pop("ZORVIK_BENCH_FIRST_FRAME", None)
    env.pop("ZORVIK_BENCH_FRAME_TIMES", None)
    env.update(extra or {})
    return env


def walk(objs):
    for o in objs:
        yield o
        yield from walk(o.get("children", []))


def dump_state(game, args, tmp, name):
    """The state dump after a few frames of a scene, as {object name: object}."""
    script = os.path.join(tmp, name + ".txt")
    out = os.path.join(tmp, name + ".json")
    with open(script, "w") as f:
        f.write(f"wait 10\nstate {out}\n")
    rc, _, err = run([game, "--headless", *args, "--script", script], 60, env=game_env())
    if rc != 0 or not os.path.exists(out):
        raise RuntimeError(f"state dump failed ({rc}): {err.strip()[-300:]}")
    with open(out) as f:
        d = json.load(f)
    return d, {o["name"]: o for o in walk(d["objects"])}


def centre(o):
    x, y, w, h = o["rect"]
    return x + w // 2, y + h // 2


# ------------------------------------------------------------------ 1. start-up

def bench_startup(a, tmp):
    log("[1] start-up to the first presented frame (headless), against a minimal SDL program")
    data = os.path.join(tmp, "startup-data")
    reps = 5 if a.quick else 11
    game, floor = [], []

    def once(cmd, env):
        t0 = time.monotonic()
        rc, out, err = run(cmd, 60, env=env)
        m = re.search(r"first-frame ([0-9.]+)", out)
        if rc != 0 or not m:
            raise RuntimeError(f"no first-frame line from {cmd[0]} ({rc}): {err.strip()[-300:]}")
        return (float(m.group(1)) - t0) * 1000

    genv = game_env({"ZORVIK_BENCH_FIRST_FRAME": "1"})
    fenv = game_env({"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy"})
    gcmd = [a.game, "--headless", "--data-dir", data]
    fcmd = [os.path.join(a.bench_bin, "bench_floor_startup")]
    once(gcmd, genv)  # first run creates the roster file and warms the file cache
    once(fcmd, fenv)
    for _ in range(reps):
        game.append(once(gcmd, genv))
        floor.append(once(fcmd, fenv))
    g, f = statistics.median(game), statistics.median(floor)
    log(f"  game  ms: {' '.join(f'{x:.1f}' for x in game)}")
    log(f"  floor ms: {' '.join(f'{x:.1f}' for x in floor)}")
    row("1 start-up (median)", f"{g:.1f} ms", f"{f:.1f} ms", f"{g / f:.2f}x", "<= 1.5x", g / f <= 1.5)


# ------------------------------------------------------------------ 2. frame cost

def ant_run_script(game, tmp, size, frames):
    """A script for level 6 that places five arrows, taps the run button and lets the run go on."""
    d, objs = dump_state(game, ["--size", size, "--scene", "escena_juego6", "--seed", "1"], tmp, "level6")
    need = ["flecha_derecha", "flecha_abajo", "botonFinFase2"] + [f"casilla_codigo_{i}" for i in range(5)]
    missing = [n for n in need if n not in objs]
    if missing:
        raise RuntimeError(f"level 6 has no {', '.join(missing)}")
    lines = ["wait 10"]
    for i in range(5):
        src = centre(objs["flecha_derecha" if i % 2 == 0 else "flecha_abajo"])
        dst = centre(objs[f"casilla_codigo_{i}"])
        lines += [f"drag {src[0]} {src[1]} {dst[0]} {dst[1]} 12", "wait 5"]
    start = os.path.join(tmp, "run-start.json")
    end = os.path.join(tmp, "run-end.json")
    bx, by = centre(objs["botonFinFase2"])
    lines += [f"state {start}", f"tap {bx} {by}", f"wait {frames}", f"state {end}"]
    script = os.path.join(tmp, "antrun.txt")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    return script, start, end


def bench_frames(a, tmp):
    log("[2] CPU time per frame, ant run in level 6 at 1920x1080, software renderer, against a plain SDL loop")
    size = "1920x1080"
    frames = 300 if a.quick else 600
    # Window surfaces in plain memory, for the game and the floor alike: otherwise SDL shows the
    # software renderer's frame through an OpenGL texture (llvmpipe here), which costs both the same.
    fb = {"SDL_FRAMEBUFFER_ACCELERATION": "0"}
    script, start, end = ant_run_script(a.game, tmp, size, frames)
    data = os.path.join(tmp, "frames-data")
    cmd = [a.game, "--headless", "--size", size, "--scene", "escena_juego6", "--seed", "1", "--data-dir", data,
           "--script", script]
    drawlog = os.path.join(tmp, "drawlog.txt")
    rc, _, err = run(cmd, 240, env=game_env({**fb, "LD_PRELOAD": a.drawlog, "ZORVIK_BENCH_DRAWLOG": drawlog}))
    if rc != 0:
        raise RuntimeError(f"recording run failed ({rc}): {err.strip()[-300:]}")
    times = os.path.join(tmp, "frametimes.txt")
    shutil.rmtree(data, ignore_errors=True)
    rc, _, err = run(cmd, 240, env=game_env({**fb, "ZORVIK_BENCH_FRAME_TIMES": times}))
    if rc != 0:
        raise RuntimeError(f"measured run failed ({rc}): {err.strip()[-300:]}")
    with open(start) as f:
        first = json.load(f)["frame"]
    with open(end) as f:
        last_state = json.load(f)
    last = last_state["frame"]
    with open(times) as f:
        all_times = [float(x) for x in f.read().split()]
    game = all_times[first:last]
    juego = next((o["components"]["Juego"] for o in walk(last_state["objects"]) if "Juego" in o.get("components", {})),
                 {})
    log(f"  run frames {first}..{last}; at the end faseEjecucion={juego.get('faseEjecucion')} "
        f"fase2Terminada={juego.get('fase2Terminada')}")
    with open(drawlog) as f:
        copies = f.read().split("P\n")[first:last]
    counts = [c.count("C ") for c in copies]
    log(f"  textured copies per frame: min {min(counts)} median {statistics.median(counts)} max {max(counts)}")
    rc, out, err = run([os.path.join(a.bench_bin, "bench_floor_sprites"), drawlog, str(first), str(last), size], 240,
                       env=game_env(fb))
    if rc != 0:
        raise RuntimeError(f"floor failed ({rc}): {err.strip()[-300:]}")
    floor = [float(x) for x in out.split()]
    gm, g99 = statistics.median(game), percentile(game, 0.99)
    fm, f99 = statistics.median(floor), percentile(floor, 0.99)
    log(f"  game : median {gm / 1000:.2f} ms, p99 {g99 / 1000:.2f} ms, max {max(game) / 1000:.2f} ms")
    log(f"  floor: median {fm / 1000:.2f} ms, p99 {f99 / 1000:.2f} ms, max {max(floor) / 1000:.2f} ms")
    # The frames that cost most, for the profile.
    worst = sorted(range(len(game)), key=lambda i: -game[i])[:5]
    log("  slowest game frames: " + ", ".join(f"#{first + i} {game[i] / 1000:.1f} ms" for i in worst))
    row("2 frame CPU, median", f"{gm / 1000:.2f} ms", f"{fm / 1000:.2f} ms", f"{gm / fm:.2f}x", "<= 1.3x",
        gm / fm <= 1.3)
    row("2 frame CPU, p99", f"{g99 / 1000:.2f} ms", f"{f99 / 1000:.2f} ms", f"{g99 / f99:.2f}x", "<= 1.3x",
        g99 / f99 <= 1.3)


# ------------------------------------------------------------------ 3. idle

def proc_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def bench_idle(a, tmp):
    log("[3] CPU use on the menu with the window shown (Xvfb), 10 s after the scenery settles")
    if not shutil.which("xvfb-run"):
        row("3 idle CPU (menu)", "-", "-", "skipped: no xvfb-run", "< 5 %", None)
        return
    data = os.path.join(tmp, "idle-data")
    pidfile = os.path.join(tmp, "idle.pid")
    settle, span = 4.0, 10.0
    inner = f'{a.game} --size 1280x800 --scene escena_menu --data-dir {data} & echo $! > {pidfile}; wait'
    p = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "sh", "-c", inner],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        deadline = time.monotonic() + 15
        pid = None
        while time.monotonic() < deadline and pid is None:
            time.sleep(0.1)
            if os.path.exists(pidfile):
                with open(pidfile) as f:
                    t = f.read().strip()
                pid = int(t) if t else None
            if p.poll() is not None:
                break
        if pid is None:
            raise RuntimeError("the game did not start under xvfb-run: " + (p.stderr.read() if p.poll() is not None else ""))
        time.sleep(settle)
        if p.poll() is not None:
            raise RuntimeError("the game ended early: " + p.stderr.read()[-300:])
        c0, t0 = proc_cpu_seconds(pid), time.monotonic()
        time.sleep(span)
        c1, t1 = proc_cpu_seconds(pid), time.monotonic()
        with open(f"/proc/{pid}/status") as f:
            threads = re.search(r"Threads:\s+(\d+)", f.read()).group(1)
    finally:
        if p.poll() is None:
            try:
                if os.path.exists(pidfile):
                    with open(pidfile) as f:
                        os.kill(int(f.read().strip()), signal.SIGTERM)
                p.wait(timeout=10)
            except (subprocess.TimeoutExpired, ValueError, ProcessLookupError):
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
    pct = 100 * (c1 - c0) / (t1 - t0)
    log(f"  {c1 - c0:.2f} s of CPU in {t1 - t0:.1f} s ({threads} threads)")
    row("3 idle CPU (menu)", f"{pct:.1f} % of a core", "-", "-", "< 5 %", pct < 5)


# ------------------------------------------------------------------ 4. memory

def peak_rss_kb(cmd, timeout, env):
    rc, out, err = run(["/usr/bin/time", "-v", *cmd], timeout, env=env)
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    if not m:
        raise RuntimeError(f"no figure from /usr/bin/time ({rc}): {err.strip()[-300:]}")
    return int(m.group(1)), rc


def bench_memory(a, tmp):
    log("[4] peak resident memory over a session, /usr/bin/time -v")
    demo = os.path.join(tmp, "demo")
    os.makedirs(demo, exist_ok=True)
    env = game_env()
    kb, rc = peak_rss_kb([a.game, "--headless", "--data-dir", os.path.join(tmp, "demo-data"), "--demo", demo], 300, env)
    if rc == 0 and os.listdir(demo):
        log(f"  demo session: {kb / 1024:.1f} MB")
        row("4 peak memory (demo)", f"{kb / 1024:.1f} MB", "-", "-", "< 80 MB", kb < 80 * 1024)
        return
    # No demo mode yet: every screen in its own scripted session, and the largest peak.
    log("  no demo session in this build; scripted sessions through the screens instead")
    script, _, _ = ant_run_script(a.game, tmp, "1920x1080", 600)
    data = os.path.join(tmp, "mem-data")
    sessions = {"escena_juego6 ant run 1920x1080": ["--size", "1920x1080", "--scene", "escena_juego6", "--seed", "1",
                                                    "--script", script]}
    for scene in ["escena_start", "escena_login", "escena_newUser", "escena_tutorial", "escena_menu", "escena_tienda",
                  "escena_juego1"]:
        sessions[scene + " 1920x1080"] = ["--size", "1920x1080", "--scene", scene, "--frames", "300"]
    peaks = {}
    for name, args in sessions.items():
        kb, rc = peak_rss_kb([a.game, "--headless", "--data-dir", data, *args], 120, env)
        if rc == 0:
            peaks[name] = kb
        log(f"  {name}: {kb / 1024:.1f} MB (exit {rc})")
    worst = max(peaks, key=peaks.get)
    mb = peaks[worst] / 1024
    row("4 peak memory (largest screen)", f"{mb:.1f} MB", "-", worst, "< 80 MB", mb < 80)


# ------------------------------------------------------------------ 5. uploads

def bench_uploads(a, tmp):
    log("[5] longest frame while 50 uploads wait on a slow peer (2 s), against no uploads")
    with Background([sys.executable, os.path.join(HERE, "slow_peer.py"), "--delay", "2", "--lifetime", "120"]) as peer:
        rc, out, err = run([os.path.join(a.bench_bin, "bench_uploads"), f"http://127.0.0.1:{peer.port}/api/estadistica",
                            "2" if a.quick else "3"], 120)
    for line in out.splitlines():
        if not line.startswith("RESULT"):
            log("  " + line)
    m = dict(re.findall(r"(\w+)=([0-9.]+)", out.split("RESULT", 1)[1])) if "RESULT" in out else None
    if not m:
        raise RuntimeError(f"bench_uploads failed ({rc}): {err.strip()[-300:]}")
    ratio = float(m["ratio"])
    row("5 longest frame, 50 uploads", f"{float(m['longest_uploads_ms']):.2f} ms",
        f"{float(m['longest_idle_ms']):.2f} ms", f"{ratio:.2f}x", "<= 1.2x", ratio <= 1.2 and rc == 0)


# ------------------------------------------------------------------ 5b. outbox

def bench_outbox(a, tmp):
    log("[5b] longest frame while a journal of 1,000 waiting records drains, against an empty journal")
    db = os.path.join(tmp, "outbox-research.db")
    with Background([a.server, "serve", "--db", db, "--port", "0"]) as srv:
        rc, out, err = run([os.path.join(a.bench_bin, "bench_outbox"), f"http://127.0.0.1:{srv.port}",
                            os.path.join(tmp, "outbox"), "2" if a.quick else "3"], 600)
    for line in out.splitlines():
        if not line.startswith("RESULT"):
            log("  " + line)
    m = dict(re.findall(r"(\w+)=([0-9.]+)", out.split("RESULT", 1)[1])) if "RESULT" in out else None
    if not m:
        raise RuntimeError(f"bench_outbox failed ({rc}): {err.strip()[-300:]}")
    ratio = float(m["ratio"])
    row("5b longest frame, 1,000 waiting records", f"{float(m['longest_full_ms']):.2f} ms",
        f"{float(m['longest_empty_ms']):.2f} ms",
        f"{ratio:.2f}x (drained in {float(m['drain_s']):.1f} s; longest pump {float(m['pump_max_full_ms']):.2f} ms)",
        "<= 1.2x", ratio <= 1.2 and rc == 0)


# ------------------------------------------------------------------ 6. roster

def bench_roster(a, tmp):
    log("[6] roster file save and load (in memory), against .NET's BinaryFormatter under mono")
    ref = None
    stream = os.path.join(tmp, "roster-dotnet.dat")
    if shutil.which("mcs") and shutil.which("mono"):
        exe = os.path.join(tmp, "RosterBench.exe")
        rc, out, err = run(["mcs", "-nologo", "-out:" + exe, os.path.join(HERE, "RosterBench.cs")], 120)
        if rc == 0:
            rc, out, err = run(["mono", exe, stream], 60)
            m = re.search(r"save_ns=(\d+) load_ns=(\d+)", out)
            if m:
                ref = (float(m.group(1)), float(m.group(2)))
        if ref is None:
            log("  the .NET reference failed: " + err.strip()[-300:])
    env = game_env({"ZORVIK_BENCH_ROSTER_FILE": stream} if ref else {})
    jsonf = os.path.join(tmp, "roster.json")
    rc, out, err = run([os.path.join(a.bench_bin, "bench_roster"), "--benchmark_min_time=0.5",
                        f"--benchmark_out={jsonf}", "--benchmark_out_format=json"], 60, env=env)
    if rc != 0:
        raise RuntimeError(f"bench_roster failed ({rc}): {err.strip()[-300:]}")
    with open(jsonf) as f:
        res = {b["name"]: b for b in json.load(f)["benchmarks"]}
    for key, label, i in [("BM_RosterSave", "save", 0), ("BM_RosterLoad", "load", 1)]:
        b = res[key]
        if b.get("error_occurred"):
            row(f"6 roster {label}", "error: " + b.get("error_message", ""), "-", "-", "-", False)
            continue
        ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        if ref:
            row(f"6 roster {label}", f"{ns / 1000:.2f} us", f"{ref[i] / 1000:.2f} us (mono)", f"{ns / ref[i]:.3f}x",
                "report", None)
        else:
            row(f"6 roster {label}", f"{ns / 1000:.2f} us", "-", "no mono", "report", None)
    if ref:
        log("  (the load reads the stream .NET wrote)")


# ------------------------------------------------------------------ 7. research server

def bench_server(a, tmp):
    if not shutil.which("wrk"):
        row("7 research server", "-", "-", "skipped: no wrk", "report", None)
        return
    import server_bench  # bench/server_bench.py
    server_bench.run(a, tmp, row, log)


# ------------------------------------------------------------------ 8. teacher's page

def bench_dashboard(a, tmp):
    log("[8] the teacher's page's summary on 10^5 level records (2,000 children, 20,000 matches)")
    exe = os.path.join(a.bench_bin, "bench_dashboard")
    outs = []
    rc, out, err = run([exe, os.path.join(tmp, "dashboard.db")], 600)
    outs.append(("SQLite", rc, out, err))
    pg = os.path.join(os.path.dirname(HERE), "server", "tests", "with-postgres.sh")
    if shutil.which("pg_ctlcluster") or os.path.isdir("/usr/lib/postgresql"):
        rc, out, err = run([pg, exe, "--pg"], 900)
        outs.append(("PostgreSQL", rc, out, err))
    for backend, rc, out, err in outs:
        found = re.findall(r"RESULT backend=\S+ case=(\S+) median_ms=([0-9.]+) p95_ms=([0-9.]+) max_ms=([0-9.]+)", out)
        if rc != 0 or not found:
            row(f"8 dashboard, {backend}", "FAILED", "-", err.strip()[-200:], "< 200 ms", False)
            continue
        for case, median, p95, worst in found:
            goal = "report" if case.endswith("without_indexes") else "< 200 ms"
            met = None if goal == "report" else float(p95) < 200
            row(f"8 dashboard {case}, {backend}", f"{float(median):.1f} ms", "-",
                f"p95 {float(p95):.1f} ms, max {float(worst):.1f} ms", goal, met)


BENCHES = {"startup": bench_startup, "frames": bench_frames, "idle": bench_idle, "memory": bench_memory,
           "uploads": bench_uploads, "outbox": bench_outbox, "roster": bench_roster, "server": bench_server,
           "dashboard": bench_dashboard}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--game", help="the game binary (default BUILD/zorvik)")
    ap.add_argument("--only", help="comma-separated: " + ",".join(BENCHES))
    ap.add_argument("--quick", action="store_true", help="fewer repetitions")
    a = ap.parse_args()
    a.game = os.path.abspath(a.game or os.path.join(a.build, "zorvik"))
    a.bench_bin = os.path.abspath(os.path.join(a.build, "bench"))
    a.drawlog = os.path.join(a.bench_bin, "libbench_drawlog.so")
    a.server = os.path.abspath(os.path.join(a.build, "zorvik-research-server"))
    names = a.only.split(",") if a.only else list(BENCHES)
    started = time.monotonic()
    with open("/proc/cpuinfo") as f:
        cpu = re.search(r"model name\s*:\s*(.*)", f.read())
    log(f"machine: {os.cpu_count()} cores, {cpu.group(1) if cpu else 'unknown CPU'}; game {a.game}")
    failed = False
    with tempfile.TemporaryDirectory(prefix="zorvik-bench-") as tmp:
        for n in names:
            t = time.monotonic()
            try:
                BENCHES[n](a, tmp)
            except Exception as e:  # one broken benchmark does not stop the others
                failed = True
                row(n, "FAILED", "-", str(e)[:200], "-", False)
            log(f"  ({time.monotonic() - t:.0f} s)")
    log("")
    log(f"| benchmark | figure | reference | ratio / note | goal | met |")
    log(f"|---|---|---|---|---|---|")
    for r in ROWS:
        log("| " + " | ".join(r) + " |")
    log(f"\ntotal {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
