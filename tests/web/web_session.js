// Plays the browser build in Debian's headless chromium, as a child on a tablet would: taps and
// drags are touches, the name goes through the page's text field. Reads the game's state dump
// (the page's zorvik_state_json) to find what to touch, exactly like the native tests do.
//
//   node web_session.js URL OUTDIR NATIVEDIR
// writes OUTDIR/web-<screen>.png for the three compared screens and OUTDIR/session.json (what
// was played: the name, the program, the board; how far each screen is from NATIVEDIR's
// native-<screen>.png), and exits non-zero with a reason on failure.
'use strict';
const { chromium } = require('playwright-core');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const [url, outDir, nativeDir] = process.argv.slice(2);
const SCREENS = ['start', 'menu', 'level1'];
// A pixel matches when no channel is off by more than this; a screen may differ in this share
// of its pixels (the floating scenery is where it is at that moment of the page's own clock).
// Measured: 0.00-0.06 % between the builds; one other board (seed 8 for 7) is 0.51 %.
const CHANNEL_TOLERANCE = 24;
const MAX_DIFFERING_SHARE = 0.0025;
const SEED = 7;
const NAME = 'Nerea';

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium on PATH');
}

function fail(why) { throw new Error(why); }

async function state(page) {
  return JSON.parse(await page.evaluate(() => Module.UTF8ToString(Module._zorvik_state_json())));
}

function walk(objects, visit) {
  for (const o of objects || []) { visit(o); walk(o.children, visit); }
}

function find(st, name) {
  let hit = null;
  walk(st.objects, (o) => { if (o.name === name && o.shown) hit = o; });
  return hit;
}

async function waitFor(page, what, test, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let st = null;
  while (Date.now() < end) {
    try { st = await state(page); } catch (e) { st = null; }
    if (st && test(st)) return st;
    await page.waitForTimeout(50);
  }
  fail(`timed out waiting for ${what}; scene ${st && st.scene}`);
}

const waitScene = (page, scene) => waitFor(page, `scene ${scene}`, (s) => s.scene === scene);

// Frames go by in the page's own time: wait until `n` more have been drawn.
async function frames(page, n) {
  const start = (await state(page)).frame;
  await waitFor(page, `${n} frames`, (s) => s.frame >= start + n);
}

function centre(o) { return { x: o.rect[0] + o.rect[2] / 2, y: o.rect[1] + o.rect[3] / 2 }; }

async function touch(cdp, type, points) {
  await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map((p) => ({ x: p.x, y: p.y })) });
}

async function tap(page, cdp, name) {
  const o = find(await state(page), name);
  if (!o) fail(`nothing to tap named ${name} in ${(await state(page)).scene}`);
  const p = centre(o);
  await touch(cdp, 'touchStart', [p]);
  await frames(page, 2);
  await touch(cdp, 'touchEnd', []);
  await frames(page, 2);
}

async function drag(page, cdp, from, to) {
  const st = await state(page);
  const a = find(st, from), b = find(st, to);
  if (!a || !b) fail(`cannot drag ${from} to ${to}`);
  const p0 = centre(a), p1 = centre(b);
  await touch(cdp, 'touchStart', [p0]);
  await frames(page, 2);
  for (let i = 1; i <= 12; i++) {
    const t = i / 12;
    await touch(cdp, 'touchMove', [{ x: p0.x + (p1.x - p0.x) * t, y: p0.y + (p1.y - p0.y) * t }]);
    await frames(page, 1);
  }
  await touch(cdp, 'touchEnd', []);
  await frames(page, 3);
}

// The shortest program from the blue ant over the leaf to the heap of leaves, never onto a red
// ant, through open sides only: a breadth-first search over (tile, leaf taken).
function programFor(st, slots) {
  const tiles = [];
  let start = -1;
  walk(st.objects, (o) => {
    const c = o.components && o.components.Casilla;
    if (c) tiles[c.posicionCasilla] = c;
    if (o.tag === 'blueAnt' && o.components.AnthillObject) start = o.components.AnthillObject.posicionDeCasilla;
  });
  const cols = tiles.length === 9 ? 3 : 4, total = tiles.length;
  const next = (n, arrow) => {
    const c = tiles[n];
    if (arrow === 'derecha') return c.restDerecha || n % cols === cols - 1 ? -1 : n + 1;
    if (arrow === 'izquierda') return c.restIzquierda || n % cols === 0 ? -1 : n - 1;
    if (arrow === 'arriba') return c.restArriba || n < cols ? -1 : n - cols;
    return c.restAbajo || n + cols >= total ? -1 : n + cols;
  };
  const queue = [{ n: start, leaf: false, path: [] }];
  const seen = new Set([`${start},false`]);
  while (queue.length) {
    const e = queue.shift();
    if (e.path.length >= slots) continue;
    for (const arrow of ['derecha', 'izquierda', 'arriba', 'abajo']) {
      const v = next(e.n, arrow);
      if (v < 0 || tiles[v].tipo === 'redAnt') continue;
      const leaf = e.leaf || tiles[v].tipo === 'leaf';
      const path = e.path.concat([arrow]);
      if (tiles[v].tipo === 'leaves' && leaf) return { start, path, board: tiles.map((t) => t.tipo) };
      if (!seen.has(`${v},${leaf}`)) { seen.add(`${v},${leaf}`); queue.push({ n: v, leaf, path }); }
    }
  }
  fail('no program reaches the heap with the leaf on this board');
}

// Compares two PNG files in the browser's own decoder: the share of pixels of the first that no
// pixel of the second matches at the same place or one pixel beside it (an edge that falls a
// fraction of a pixel elsewhere is not a difference; a wrong picture or a missing piece is).
async function differingShare(page, fileA, fileB) {
  const data = (f) => 'data:image/png;base64,' + fs.readFileSync(f).toString('base64');
  return page.evaluate(async ([a, b, tolerance]) => {
    const load = (src) => new Promise((ok, bad) => { const i = new Image(); i.onload = () => ok(i); i.onerror = bad; i.src = src; });
    const [ia, ib] = [await load(a), await load(b)];
    if (ia.width !== ib.width || ia.height !== ib.height) return 1;
    const w = ia.width, h = ia.height;
    const pixels = (img) => {
      const c = document.createElement('canvas');
      c.width = w; c.height = h;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, w, h).data;
    };
    const [pa, pb] = [pixels(ia), pixels(ib)];
    const same = (i, j) => Math.abs(pa[i] - pb[j]) <= tolerance && Math.abs(pa[i + 1] - pb[j + 1]) <= tolerance &&
      Math.abs(pa[i + 2] - pb[j + 2]) <= tolerance;
    let differ = 0;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const i = (y * w + x) * 4;
        if (same(i, i)) continue;
        let near = false;
        for (let dy = -1; dy <= 1 && !near; dy++) {
          for (let dx = -1; dx <= 1 && !near; dx++) {
            const yy = y + dy, xx = x + dx;
            if (yy >= 0 && yy < h && xx >= 0 && xx < w && same(i, (yy * w + xx) * 4)) near = true;
          }
        }
        if (!near) differ++;
      }
    }
    return differ / (w * h);
  }, [data(fileA), data(fileB), CHANNEL_TOLERANCE]);
}

async function shot(page, file) {
  await page.locator('#canvas').screenshot({ path: path.join(outDir, file) });
}

(async () => {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--no-sandbox', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, hasTouch: true, isMobile: false });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (process.env.ZORVIK_WEB_VERBOSE) console.log('page:', m.text()); });
  const cdp = await context.newCDPSession(page);
  const session = { seed: SEED, name: NAME };
  try {
    // The three screens compared with the native build's, each loaded on its own with one seed.
    for (const [screen, scene] of [['start', 'escena_start'], ['menu', 'escena_menu'], ['level1', 'escena_juego1']]) {
      const t0 = Date.now();
      await page.goto(`${url}?seed=${SEED}&size=1280x800&scene=${scene}&reduced-motion`);
      await waitScene(page, scene);
      if (screen === 'start') session.firstFrameMs = Date.now() - t0;
      await waitFor(page, 'frame 60', (s) => s.frame >= 60);
      await shot(page, `web-${screen}.png`);
      if (screen === 'level1') session.deal = (await state(page)).parametros.vectorPosicionesInts;
    }

    // A whole first session: a new child, the tutorial, level 1 played to the heap of leaves.
    await page.goto(`${url}?seed=${SEED}&size=1280x800`);
    await waitScene(page, 'escena_start');
    await frames(page, 30);
    await tap(page, cdp, 'boton_play');
    await waitScene(page, 'escena_login');
    await frames(page, 20);
    await tap(page, cdp, 'nombre');
    // The page's field stands in for the tablet's keyboard.
    await page.waitForSelector('#typing', { state: 'visible', timeout: 5000 });
    await page.locator('#typing').pressSequentially(NAME, { delay: 30 });
    await page.screenshot({ path: path.join(outDir, 'web-typing.png') });
    await page.locator('#typing').press('Enter');
    await frames(page, 5);
    await page.waitForSelector('#typing', { state: 'hidden', timeout: 5000 });
    await tap(page, cdp, 'btn_plus');
    await tap(page, cdp, 'ninya');
    await frames(page, 5);
    await tap(page, cdp, 'btn_next');
    await frames(page, 10);
    await tap(page, cdp, 'caritas2_5');
    await frames(page, 10);
    await tap(page, cdp, 'nube_0');
    await waitScene(page, 'escena_tutorial');
    await frames(page, 30);
    await tap(page, cdp, 'boton_play');
    await waitScene(page, 'escena_menu');
    await frames(page, 20);
    await tap(page, cdp, 'boton_nivel1');
    await waitScene(page, 'escena_juego1');
    await frames(page, 20);
    const level = await state(page);
    const program = programFor(level, 8);
    session.program = program.path;
    session.start = program.start;
    session.board = program.board;
    for (let i = 0; i < program.path.length; i++) await drag(page, cdp, `flecha_${program.path[i]}`, `casilla_codigo_${i}`);
    await tap(page, cdp, 'botonFinFase2');
    await waitFor(page, 'the end of the run', (s) => find(s, 'botonReset'), 60000);
    const end = await state(page);
    session.after = end.parametros;
    await frames(page, 50); // a button that has just appeared takes taps after a moment
    await tap(page, cdp, 'botonReset');
    await waitScene(page, 'escena_menu');
    // The outbox has sent what waited (and kept that it did) before the page goes away.
    await waitFor(page, 'the outbox to empty', (s) => s.parametros && s.parametros.registrosPendientes === 0, 30000);
    await page.waitForTimeout(300);

    // The roster is kept across a reload: the child's cloud is there on the login screen.
    await page.reload();
    await waitScene(page, 'escena_start');
    await frames(page, 20);
    await tap(page, cdp, 'boton_play');
    const login = await waitScene(page, 'escena_login');
    const texts = [];
    walk(login.objects, (o) => {
      for (const c of Object.values(o.components || {})) if (c && typeof c.text === 'string') texts.push(c.text);
    });
    session.loginTexts = texts;
    // Nothing waits after the reload either: what was sent is not sent again.
    await waitFor(page, 'the outbox after the reload', (s) => s.parametros && s.parametros.registrosPendientes === 0, 30000);
    await page.waitForTimeout(500);
    session.rosterAfterReload = texts.includes(NAME);

    await page.goto('about:blank');
    session.screens = {};
    for (const screen of SCREENS) {
      const share = await differingShare(page, path.join(outDir, `web-${screen}.png`), path.join(nativeDir, `native-${screen}.png`));
      session.screens[screen] = share;
      console.log(`screen ${screen}: ${(share * 100).toFixed(2)}% of the pixels differ from the native build's`);
      if (share > MAX_DIFFERING_SHARE) fail(`the ${screen} screen differs from the native build's in ${(share * 100).toFixed(2)}% of its pixels`);
    }
    if (errors.length) fail('the page reported errors: ' + errors.join('; '));
  } catch (e) {
    session.error = e.message;
    try { await shot(page, 'web-failure.png'); } catch (e2) { /* no picture */ }
  } finally {
    fs.writeFileSync(path.join(outDir, 'session.json'), JSON.stringify(session, null, 2));
    await browser.close();
  }
  if (session.error) {
    console.error('web session: ' + session.error);
    process.exit(1);
  }
})();
