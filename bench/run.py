#!/usr/bin/env python3
"""Zorvik's benchmarks: runs each one against its reference in the same run and prints a summary.

    bench/run.py --build BUILD [--only NAME,...] [--quick] [--cores all,2] [--web build-web]

The start-up rows against bare SDL: --only startup (headless and window), web (the browser) and
session (whole cold sessions), each on all cores and on two (taskset -c 0,1).

Every benchmark is bounded in time, talks only to 127.0.0.1 and ends the processes it starts.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Every game started here is pointed at a loopback port this process holds bound and never
# listens on: each research request is refused, so no benchmark writes into a server it did not
# start (the build's own address is the teacher's server).
_NO_SERVER_PORT = socket.socket()
_NO_SERVER_PORT.bind(("127.0.0.1", 0))
NO_SERVER = ["--research-url", f"http://127.0.0.1:{_NO_SERVER_PORT.getsockname()[1]}"]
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
    rc, _, err = run([game, *NO_SERVER, "--headless", *args, "--script", script], 60, env=game_env())
    if rc != 0 or not os.path.exists(out):
        raise RuntimeError(f"state dump failed ({rc}): {err.strip()[-300:]}")
    with open(out) as f:
        d = json.load(f)
    return d, {o["name"]: o for o in walk(d["objects"])}


def centre(o):
    x, y, w, h = o["rect"]
    return x + w // 2, y + h // 2


# ------------------------------------------------------------------ 1. start-up

SIZES = ["1280x800", "1920x1080"]


class Xvfb:
    """An X server of its own (Xvfb picks a free display) for the length of a with-block."""

    def __init__(self, size, prefix=()):
        r, w = os.pipe()
        self.p = subprocess.Popen([*prefix, "Xvfb", "-displayfd", str(w), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                                  pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def env(self, extra=None):
        env = game_env(extra)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        for k in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER"):
            env.pop(k, None)
        return env

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()


def have_xvfb():
    return shutil.which("Xvfb") is not None


def stats(values):
    return f"min {min(values):.1f}, median {statistics.median(values):.1f}"


def dirs(data):
    """The game's data folder and, beside it, its own cache folder (the pictures kept between runs)."""
    return ["--data-dir", data, "--cache-dir", data + "-cache"]


def fresh(data):
    """No data folder and no cache folder: the game's very first start."""
    for d in (data, data + "-cache"):
        shutil.rmtree(d, ignore_errors=True)


def warm_copy(data):
    """A fresh data folder beside `data` whose cache folder holds the rasters of `data`'s runs: a
    later start of the game."""
    warm_data = data + "-warm"
    for d in (warm_data, warm_data + "-cache"):
        shutil.rmtree(d, ignore_errors=True)
    os.makedirs(warm_data)
    if os.path.isdir(data + "-cache"):
        shutil.copytree(data + "-cache", warm_data + "-cache")
    return warm_data


def warm_cmd(cmd, data, warm_data):
    """The same command on the warm copy's folders."""
    swap = {data: warm_data, data + "-cache": warm_data + "-cache"}
    return [swap.get(x, x) for x in cmd]


def first_frame_ms(cmd, env):
    t0 = time.monotonic()
    rc, out, err = run(cmd, 60, env=env)
    m = re.search(r"first-frame ([0-9.]+)", out)
    if rc != 0 or not m:
        prog = cmd[3] if cmd[0] == "taskset" else cmd[0]
        raise RuntimeError(f"no first-frame line from {prog} ({rc}): {err.strip()[-300:]}")
    return (float(m.group(1)) - t0) * 1000


# The start-up sizes: a small tablet, a laptop, a desktop.
START_SIZES = ["800x480", "1280x800", "1920x1080"]
# Every start-up, session and browser figure is measured on all of the machine's cores and again
# with the game, its floor (and the X server or browser) held to two (a 2-core Chromebook).
CORE_SETS = {"all": ("all cores", []), "2": ("2 cores", ["taskset", "-c", "0,1"])}
# Between two runs in a window: an X server stall then hits one run, never the next one too.
WINDOW_PAUSE_S = 0.3


def core_sets(a):
    return [CORE_SETS[c] for c in a.cores.split(",")]


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def bench_startup(a, tmp):
    log("[1] start-up to the first complete picture (every picture and text of the first screen drawn and")
    log("    presented; ZORVIK_BENCH_FIRST_FRAME=complete), against a bare SDL program (SDL_Init, window,")
    log("    software renderer, one present) on the same driver, runs interleaved; a window run waits")
    log(f"    {WINDOW_PAUSE_S} s before it. Warm: the data and cache folders of the runs before; cold: a new")
    log("    data folder and an empty cache folder.")
    reps = 5 if a.quick else 9
    floor_bin = os.path.join(a.bench_bin, "bench_floor_startup")
    goals = {("headless", "warm"): 1.5, ("headless", "cold"): 2.0, ("window", "warm"): 1.3, ("window", "cold"): 1.6}
    for cores, prefix in core_sets(a):
        for size in START_SIZES:
            modes = [("headless", None)]
            if have_xvfb():
                modes.append(("window", size))
            for label, xsize in modes:
                log(f"  {cores}, {size}, {label} (load average {load_average()})")
                xvfb = Xvfb(xsize, prefix) if xsize else None
                pause = (lambda: time.sleep(WINDOW_PAUSE_S)) if xvfb else (lambda: None)
                try:
                    if xvfb:
                        genv = xvfb.env({"ZORVIK_BENCH_FIRST_FRAME": "complete"})
                        fenv = xvfb.env({"SDL_FRAMEBUFFER_ACCELERATION": "0"})
                        base = [*prefix, a.game, *NO_SERVER, "--size", size]
                    else:
                        genv = game_env({"ZORVIK_BENCH_FIRST_FRAME": "complete"})
                        fenv = game_env({"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
                        base = [*prefix, a.game, *NO_SERVER, "--headless", "--size", size]
                    fcmd = [*prefix, floor_bin, size]
                    warm_data = os.path.join(tmp, f"startup-{size}-{label}")
                    fresh(warm_data)
                    cold_data = os.path.join(tmp, "startup-cold")
                    # The first run makes the roster and the rasters the warm runs find.
                    for cmd, env in ((base + dirs(warm_data), genv), (fcmd, fenv)):
                        pause()
                        first_frame_ms(cmd, env)
                    warm, cold, floor = [], [], []
                    for _ in range(reps):
                        pause()
                        floor.append(first_frame_ms(fcmd, fenv))
                        pause()
                        warm.append(first_frame_ms(base + dirs(warm_data), genv))
                        fresh(cold_data)
                        pause()
                        cold.append(first_frame_ms(base + dirs(cold_data), genv))
                    fresh(cold_data)
                    fresh(warm_data)
                finally:
                    if xvfb:
                        xvfb.stop()
                f = statistics.median(floor)
                log(f"    floor ms {' '.join(f'{x:.1f}' for x in floor)}")
                for kind, values in (("warm", warm), ("cold", cold)):
                    g = statistics.median(values)
                    log(f"    {kind} ms {' '.join(f'{x:.1f}' for x in values)}")
                    goal = goals[(label, kind)]
                    what = "start-up" if label == "headless" else "first complete picture"
                    where = "headless (dummy)" if label == "headless" else "window (Xvfb)"
                    row(f"1 {what}, {where}, {size}, {kind}, {cores}", f"{g:.1f} ms ({stats(values)})",
                        f"{f:.1f} ms ({stats(floor)})", f"{g / f:.2f}x", f"<= {goal:g}x", g / f <= goal)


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
    cmd = [a.game, *NO_SERVER, "--headless", "--size", size, "--scene", "escena_juego6", "--seed", "1", *dirs(data),
           "--script", script]
    drawlog = os.path.join(tmp, "drawlog.txt")
    rc, _, err = run(cmd, 240, env=game_env({**fb, "LD_PRELOAD": a.drawlog, "ZORVIK_BENCH_DRAWLOG": drawlog}))
    if rc != 0:
        raise RuntimeError(f"recording run failed ({rc}): {err.strip()[-300:]}")
    times = os.path.join(tmp, "frametimes.txt")
    fresh(data)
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


# ------------------------------------------------------------------ 2b. whole session

def frame_wall_lines(path):
    """Each frame's real time (ms) and the scene it built (or, for the first frame, started in), or None."""
    frames = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts:
                frames.append((float(parts[0]), parts[1] if len(parts) > 1 else None))
    return frames


def frame_walls(path):
    return [ms for ms, _ in frame_wall_lines(path)]


def slow_frames(frames, limit, window):
    """The frames over `limit` ms, each named by its number and what it did: the frame that built a
    scene, on a display the frame after it (the new scene's first drawing), else a frame in a scene."""
    named, scene, built_at = [], None, -10
    for n, (ms, built) in enumerate(frames, 1):
        if built:
            scene, built_at = built, n
        if ms <= limit:
            continue
        if n == built_at:
            what = f"{scene} built" if n > 1 else f"first frame, {scene}"
        elif window and n == built_at + 1:
            what = f"{scene} first drawn"
        else:
            what = f"in {scene}"
        named.append(f"#{n} {ms:.1f} ms ({what})")
    return named


def level6_from_menu_script(a, tmp, size):
    """The window's session: the menu, a tap on level 6, five drags and the ant's run. (The demo
    counts frames as fixed steps, so on a display its ant runs do not end in real time.)"""
    script, _, _ = ant_run_script(a.game, tmp, size, 600)
    _, menu = dump_state(a.game, ["--size", size, "--scene", "escena_menu"], tmp, "menu")
    bx, by = centre(menu["boton_nivel6"])
    with open(script) as f:
        lines = f.read()
    with open(script, "w") as f:
        f.write(f"wait 60\ntap {bx} {by}\nwait 30\n" + lines)
    return script


def bench_session(a, tmp):
    log("[2b] longest frame of a whole cold session (a new data folder and an empty cache folder): headless the")
    log("     demo (every screen), in a window (Xvfb) the menu, a tap on level 6, five drags and the ant's run;")
    log("     real time of every frame, Frame to the end of Render (ZORVIK_BENCH_FRAME_WALL), scene loads")
    log("     included. Floor: the same session's textured copies (recorded by libbench_drawlog.so) replayed")
    log("     frame by frame by a bare SDL loop on the same driver, real time per frame.")
    sprites = os.path.join(a.bench_bin, "bench_floor_sprites")
    fb = {"SDL_FRAMEBUFFER_ACCELERATION": "0"}
    limit = 33.0
    for size in START_SIZES:
        modes = [("headless", None, 1 if a.quick else 2)]
        if have_xvfb():
            modes.append(("window (Xvfb)", size, 1 if a.quick else 2))
        for label, xsize, reps in modes:
            data = os.path.join(tmp, "session-data")
            shots = os.path.join(tmp, "session-shots")
            walls = os.path.join(tmp, "walls.txt")
            drawlog = os.path.join(tmp, "session-drawlog.txt")
            if xsize:
                base = [a.game, *NO_SERVER, "--size", size, "--scene", "escena_menu", "--seed", "1", *dirs(data),
                        "--script", level6_from_menu_script(a, tmp, size)]
            else:
                base = [a.game, *NO_SERVER, "--headless", "--size", size, "--demo", shots, *dirs(data)]

            def session(prefix, env, extra):
                fresh(data)
                shutil.rmtree(shots, ignore_errors=True)
                os.makedirs(shots)
                rc, _, err = run([*prefix, *base], 300, env=env({**fb, **extra}))
                if rc != 0:
                    raise RuntimeError(f"session failed ({rc}): {err.strip()[-300:]}")

            recorded = False
            for cores, prefix in core_sets(a):
                log(f"  {size} {label}, {cores} (load average {load_average()})")
                xvfb = Xvfb(xsize, prefix) if xsize else None
                try:
                    env = xvfb.env if xvfb else (lambda extra: game_env({"SDL_AUDIODRIVER": "dummy", **extra}))
                    longest, floors, worst = [], [], []
                    for _ in range(reps):
                        if xvfb:
                            time.sleep(WINDOW_PAUSE_S)
                        session(prefix, env, {"ZORVIK_BENCH_FRAME_WALL": walls})
                        frames = frame_wall_lines(walls)
                        longest.append(max(ms for ms, _ in frames))
                        slow = slow_frames(frames, limit, xsize is not None)
                        if longest[-1] >= max(longest):
                            worst = slow
                        log(f"    longest {longest[-1]:.1f} ms of {len(frames)} frames; {len(slow)} over {limit:g} ms: "
                            + (", ".join(slow[:12]) + (" ..." if len(slow) > 12 else "") if slow else "none"))
                    if not recorded:
                        # The floor's record: the same session once more, its copies written down.
                        session(prefix, env, {"LD_PRELOAD": a.drawlog, "ZORVIK_BENCH_DRAWLOG": drawlog})
                        with open(drawlog) as f:
                            presents = f.read().count("P\n")
                        recorded = True
                    if xvfb:
                        time.sleep(WINDOW_PAUSE_S)
                    fenv = env(fb) if xvfb else game_env({"SDL_VIDEODRIVER": "dummy"})
                    rc, out, err = run([*prefix, sprites, drawlog, "0", str(presents), size, "wall"], 300, env=fenv)
                    if rc != 0:
                        raise RuntimeError(f"floor failed ({rc}): {err.strip()[-300:]}")
                    floors.append(max(float(x) for x in out.split()) / 1000)
                finally:
                    if xvfb:
                        xvfb.stop()
                # The goal holds for every session: the longest of all runs.
                g, f = max(longest), statistics.median(floors)
                what = "demo" if xsize is None else "menu to level 6 script"
                row(f"2b longest frame, cold session, {what}, {label}, {size}, {cores}",
                    f"{g:.1f} ms (longest of {len(longest)}; {stats(longest)})",
                    f"{f:.1f} ms", f"{g / f:.2f}x; over 33 ms in the run with the longest: "
                    + ("; ".join(worst[:8]) + ("; ..." if len(worst) > 8 else "") if worst else "none"), "<= 33 ms",
                    g <= limit)
            fresh(data)


# ------------------------------------------------------------------ 1b. the browser

class StaticSite:
    """A static file server on a free loopback port for the length of a with-block: /game/ is the
    browser build's page, /floor/ the empty SDL page. Both are sent as they are (no compression)."""

    def __init__(self, roots):
        import http.server
        import functools

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                              ".js": "text/javascript", ".data": "application/octet-stream"}

            def translate_path(self, path):
                path = path.split("?", 1)[0].split("#", 1)[0]
                for prefix, root in roots.items():
                    if path.startswith(f"/{prefix}/"):
                        rest = os.path.normpath("/" + path[len(prefix) + 2:]).lstrip("/")
                        return os.path.join(root, rest)
                return os.path.join(tmp_empty, "none")

            def log_message(self, *args):
                pass

        tmp_empty = tempfile.mkdtemp(prefix="zorvik-site-")
        self.empty = tmp_empty
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler))
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.empty, ignore_errors=True)


def bench_web(a, tmp):
    log("[1b] the browser: first complete frame (every picture of the first screen presented) of the game's")
    log("     page against an empty SDL page compiled and linked with the same flags (bench/web_floor.cpp),")
    log("     each load a new headless chromium, the pages taking turns, served from loopback")
    site = os.path.join(a.web, "site")
    game_build = os.path.join(a.web, "game")
    if not os.path.exists(os.path.join(site, "zorvik.wasm")) or not os.path.isdir(game_build):
        row("1b browser first complete frame", "-", "-", f"skipped: no browser build in {a.web} (make web)", "<= 2x", None)
        return
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs", EMCC_SKIP_SANITY_CHECK="1")
    rc, out, err = run(["cmake", "--build", game_build, "--target", "bench_web_floor"], 600, env=env)
    if rc != 0:
        raise RuntimeError(f"the empty page did not build: {(out + err).strip()[-300:]}")
    floor_site = os.path.join(game_build, "floor-site")
    node_path = os.path.join(os.path.dirname(HERE), "tests", "web", "node_modules")
    runs = 3 if a.quick else 7
    size = "1280x800"
    with StaticSite({"game": site, "floor": floor_site}) as srv:
        urls = {"game": f"http://127.0.0.1:{srv.port}/game/index.html",
                "floor": f"http://127.0.0.1:{srv.port}/floor/index.html"}
        for cores, prefix in core_sets(a):
            log(f"  {cores} (load average {load_average()})")
            rc, out, err = run([*prefix, "node", os.path.join(HERE, "web_first_frame.js"), str(runs), size,
                                urls["game"], urls["floor"]], 600, env=dict(os.environ, NODE_PATH=node_path))
            if rc != 0:
                raise RuntimeError(f"web_first_frame.js failed ({rc}): {err.strip()[-300:]}")
            got = {"game": [], "floor": []}
            for line in out.splitlines():
                d = json.loads(line)
                got["game" if d["url"] == urls["game"] else "floor"].append(d["first_complete_ms"])
            g, f = statistics.median(got["game"]), statistics.median(got["floor"])
            log(f"    game ms {' '.join(f'{x:.0f}' for x in got['game'])}; empty page ms "
                f"{' '.join(f'{x:.0f}' for x in got['floor'])}")
            row(f"1b browser first complete frame, {size}, {cores}", f"{g:.0f} ms ({stats(got['game'])})",
                f"{f:.0f} ms ({stats(got['floor'])})", f"{g / f:.2f}x", "<= 2x", g / f <= 2)


# ------------------------------------------------------------------ 3. idle

def proc_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(cmd, env, settle, span):
    """CPU use (% of a core) of a process over `span` seconds after `settle`, its threads and peak RSS."""
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(settle)
        if p.poll() is not None:
            raise RuntimeError(f"{cmd[0]} ended early ({p.returncode})")
        c0, t0 = proc_cpu_seconds(p.pid), time.monotonic()
        time.sleep(span)
        c1, t1 = proc_cpu_seconds(p.pid), time.monotonic()
        with open(f"/proc/{p.pid}/status") as f:
            status = f.read()
        threads = int(re.search(r"Threads:\s+(\d+)", status).group(1))
        hwm = int(re.search(r"VmHWM:\s+(\d+)", status).group(1))
    finally:
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
    return 100 * (c1 - c0) / (t1 - t0), threads, hwm


def bench_idle(a, tmp):
    log("[3] CPU use of idle screens in a window (Xvfb), against an empty 60 Hz SDL loop on the same server")
    if not have_xvfb():
        row("3 idle CPU", "-", "-", "skipped: no Xvfb", "< 2 %", None)
        return
    settle, span = (3.0, 6.0) if a.quick else (4.0, 10.0)
    floor_bin = os.path.join(a.bench_bin, "bench_floor_startup")
    for size in SIZES:
        with Xvfb(size) as x:
            data = os.path.join(tmp, f"idle-data-{size}")
            fl, _, _ = idle_cpu([floor_bin, size, "idle"], x.env({"SDL_FRAMEBUFFER_ACCELERATION": "0"}), settle, span)
            for scene in ["escena_start", "escena_menu", "escena_tutorial"]:
                pct, threads, _ = idle_cpu([a.game, *NO_SERVER, "--size", size, "--scene", scene, *dirs(data)], x.env(),
                                           settle, span)
                log(f"  {size} {scene}: {pct:.1f} % ({threads} threads); floor {fl:.1f} %")
                row(f"3 idle CPU, {scene}, {size}", f"{pct:.1f} % of a core", f"{fl:.1f} %", f"{threads} threads",
                    "< 2 %", pct < 2)


# ------------------------------------------------------------------ 4. memory

def peak_rss_kb(cmd, timeout, env):
    rc, out, err = run(["/usr/bin/time", "-v", *cmd], timeout, env=env)
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    if not m:
        raise RuntimeError(f"no figure from /usr/bin/time ({rc}): {err.strip()[-300:]}")
    return int(m.group(1)), rc


def bench_memory(a, tmp):
    log("[4] peak resident memory of a session (/usr/bin/time -v; headless the demo, in a window level 6 with the")
    log("    ant's run), against a bare SDL software renderer presenting one frame on the same driver")
    floor_bin = os.path.join(a.bench_bin, "bench_floor_startup")
    for size in SIZES:
        modes = [("headless", None)]
        if have_xvfb():
            modes.append(("window (Xvfb)", size))
        for label, xsize in modes:
            xvfb = Xvfb(xsize) if xsize else None
            try:
                env = xvfb.env() if xvfb else game_env()
                fenv = xvfb.env({"SDL_FRAMEBUFFER_ACCELERATION": "0"}) if xvfb else game_env(
                    {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
                demo = os.path.join(tmp, f"mem-demo-{size}")
                shutil.rmtree(demo, ignore_errors=True)
                os.makedirs(demo)
                data = os.path.join(tmp, f"mem-data-{size}-{label[:4]}")
                if xvfb:
                    # The demo needs fixed steps (see 2b): a window plays the level-6 script.
                    script, _, _ = ant_run_script(a.game, tmp, size, 600)
                    cmd = [a.game, *NO_SERVER, "--size", size, "--scene", "escena_juego6", "--seed", "1", *dirs(data),
                           "--script", script]
                else:
                    cmd = [a.game, *NO_SERVER, "--headless", "--size", size, *dirs(data), "--demo", demo]
                fresh(data)
                kb, rc = peak_rss_kb(cmd, 300, env)
                # Again with the first run's raster cache only (a later start).
                warm_data = warm_copy(data)
                shutil.rmtree(demo, ignore_errors=True)
                os.makedirs(demo)
                wkb, wrc = peak_rss_kb(warm_cmd(cmd, data, warm_data), 300, env)
                fresh(warm_data)
                fkb, _ = peak_rss_kb([floor_bin, size], 60, fenv)
            finally:
                if xvfb:
                    xvfb.stop()
            mb = kb / 1024
            wmb = wkb / 1024
            log(f"  {size} {label}: {mb:.1f} MB (exit {rc}), warm raster cache {wmb:.1f} MB (exit {wrc}); "
                f"floor {fkb / 1024:.1f} MB")
            what = 'level 6 script' if xvfb else 'demo'
            row(f"4 peak memory, {what}, {label}, {size}, cold raster cache", f"{mb:.1f} MB", f"{fkb / 1024:.1f} MB", "-",
                "< 80 MB", mb < 80 and rc == 0)
            row(f"4 peak memory, {what}, {label}, {size}, warm raster cache", f"{wmb:.1f} MB", f"{fkb / 1024:.1f} MB", "-",
                "< 80 MB", wmb < 80 and wrc == 0)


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

    log("[5c] a backlog of 20,000 waiting events (one a record) drained on a calm screen (30 Hz)")
    db = os.path.join(tmp, "drain-research.db")
    with Background([a.server, "serve", "--db", db, "--port", "0"]) as srv:
        rc, out, err = run([os.path.join(a.bench_bin, "bench_outbox"), f"http://127.0.0.1:{srv.port}",
                            os.path.join(tmp, "drain"), "events", "20000"], 900)
    m = dict(re.findall(r"(\w+)=([0-9.]+)", out.split("RESULT", 1)[1])) if "RESULT" in out else None
    if not m:
        raise RuntimeError(f"bench_outbox events failed ({rc}): {err.strip()[-300:]}")
    import sqlite3
    con = sqlite3.connect(db)
    stored, keys = con.execute('SELECT count(*), count(DISTINCT idempotency_key) FROM "evento"').fetchone()
    con.close()
    drain, left = float(m["drain_s"]), int(float(m["left"]))
    whole = rc == 0 and left == 0 and stored == 20000 and keys == 20000
    row("5c drain of 20,000 waiting events, calm screen", f"{drain:.1f} s", "-",
        f"{stored} stored, {stored - keys} twice, {left} left", "< 120 s, each once", drain < 120 and whole)
    longest, floor = float(m["longest_full_ms"]), float(m["longest_empty_ms"])
    row("5c longest frame while they drain", f"{longest:.2f} ms", f"{floor:.2f} ms, empty journal, same frames",
        f"median {float(m['median_full_ms']):.2f} / {float(m['median_empty_ms']):.2f} ms; longest pump "
        f"{float(m['pump_max_full_ms']):.2f} ms; {int(float(m['frames']))} frames", "< 16 ms", longest < 16 and whole)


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


# ------------------------------------------------------------------ 6b. slow storage

def bench_storage(a, tmp):
    log("[6b] longest frame of the headless demo when every fsync takes 50 ms (an LD_PRELOAD shim), against")
    log("     the same demo on ordinary storage; both on a fresh data folder and a warm cache folder")
    shim = os.path.join(tmp, "libslow_fsync.so")
    src = os.path.join(os.path.dirname(HERE), "tests", "demo", "slow_fsync.c")
    rc, _, err = run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, src, "-ldl", "-lpthread"], 60)
    if rc != 0:
        raise RuntimeError(f"the shim did not build: {err.strip()[-300:]}")
    size = "1280x800"
    cache = os.path.join(tmp, "storage-cache")
    reps = 3 if a.quick else 5

    def demo(slow, n):
        data = os.path.join(tmp, f"storage-data-{n}")
        shots = os.path.join(tmp, f"storage-shots-{n}")
        walls = os.path.join(tmp, "storage-walls.txt")
        fsyncs = os.path.join(tmp, "storage-fsync.log")
        for d in (data, shots):
            shutil.rmtree(d, ignore_errors=True)
        os.makedirs(shots)
        if os.path.exists(fsyncs):
            os.remove(fsyncs)
        extra = {"ZORVIK_BENCH_FRAME_WALL": walls}
        if slow:
            extra.update({"LD_PRELOAD": shim, "ZORVIK_SLOW_FSYNC_MS": "50", "ZORVIK_SLOW_FSYNC_LOG": fsyncs})
        rc, _, err = run([a.game, "--headless", "--size", size, "--demo", shots, "--data-dir", data,
                          "--cache-dir", cache, "--research-url", "http://127.0.0.1:9"], 300, env=game_env(extra))
        if rc != 0:
            raise RuntimeError(f"demo failed ({rc}): {err.strip()[-300:]}")
        v = frame_walls(walls)
        on_main = 0
        if slow:
            with open(fsyncs) as f:
                on_main = sum(1 for line in f if line.split()[1:2] == ["main"])
        return max(v), sum(1 for x in v if x > 16), on_main

    demo(False, "warm-up")  # fills the cache folder
    slow, plain = [], []
    for n in range(reps):
        plain.append(demo(False, n))
        slow.append(demo(True, n))
    log(f"  ordinary storage: longest {' '.join(f'{x[0]:.1f}' for x in plain)} ms; frames over 16 ms "
        f"{' '.join(str(x[1]) for x in plain)}")
    log(f"  fsync 50 ms: longest {' '.join(f'{x[0]:.1f}' for x in slow)} ms; frames over 16 ms "
        f"{' '.join(str(x[1]) for x in slow)}; fsyncs on the frame's thread {' '.join(str(x[2]) for x in slow)}")
    s = statistics.median(x[0] for x in slow)
    p = statistics.median(x[0] for x in plain)
    over = statistics.median(x[1] for x in slow)
    on_main = max(x[2] for x in slow)
    row(f"6b longest frame, demo, fsync 50 ms, headless, {size}", f"{s:.1f} ms ({stats([x[0] for x in slow])})",
        f"{p:.1f} ms on ordinary storage", f"{s / p:.2f}x; {over:.0f} frames over 16 ms; {on_main} fsyncs on the frame's thread",
        "no frame over 16 ms", s <= 16)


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


BENCHES = {"startup": bench_startup, "web": bench_web, "frames": bench_frames, "session": bench_session, "idle": bench_idle,
           "memory": bench_memory, "uploads": bench_uploads, "outbox": bench_outbox, "roster": bench_roster,
           "storage": bench_storage,
           "server": bench_server, "dashboard": bench_dashboard}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--game", help="the game binary (default BUILD/zorvik)")
    ap.add_argument("--only", help="comma-separated: " + ",".join(BENCHES))
    ap.add_argument("--quick", action="store_true", help="fewer repetitions")
    ap.add_argument("--cores", default="all,2",
                    help="start-up, session and browser rows on all cores and/or 2 (taskset -c 0,1): all,2")
    ap.add_argument("--web", default="build-web", help="the browser build's folder (its site/ and game/)")
    a = ap.parse_args()
    a.game = os.path.abspath(a.game or os.path.join(a.build, "zorvik"))
    a.bench_bin = os.path.abspath(os.path.join(a.build, "bench"))
    a.drawlog = os.path.join(a.bench_bin, "libbench_drawlog.so")
    a.server = os.path.abspath(os.path.join(a.build, "zorvik-research-server"))
    a.web = os.path.abspath(a.web)
    if any(c not in CORE_SETS for c in a.cores.split(",")):
        ap.error("--cores takes all, 2 or all,2")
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
