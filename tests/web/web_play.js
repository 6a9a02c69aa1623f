// What a child does in the browser build, shared by the browser tests: Debian's chromium,
// the page's state dump (zorvik_state_json) to find what to touch, touches by the CDP's touch
// events, and a new child playing level 1.
'use strict';
const { execFileSync } = require('child_process');

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium on PATH');
}

// How every test starts the browser: headless, software drawing, sound allowed without a gesture.
function launchOptions() {
  return {
    executablePath: chromiumPath(),
    args: ['--no-sandbox', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'],
  };
}

// The page's errors, gathered; its console shown with ZORVIK_WEB_VERBOSE.
function watchPage(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (process.env.ZORVIK_WEB_VERBOSE) console.log('page:', m.text()); });
  return errors;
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

// Every text shown on the screen.
function texts(st) {
  const out = [];
  walk(st.objects, (o) => {
    if (!o.shown) return;
    for (const c of Object.values(o.components || {})) if (c && typeof c.text === 'string') out.push(c.text);
  });
  return out;
}

async function waitFor(page, what, test, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let st = null;
  while (Date.now() < end) {
    try { st = await state(page); } catch (e) { st = null; }
    if (st && test(st)) return st;
    await page.waitForTimeout(50);
  }
  fail(`timed out waiting for ${what}; scene ${st && st.scene}` + (st && st.keyboardFocus ? `, focus ${st.keyboardFocus}` : ''));
}

const waitScene = (page, scene, timeoutMs) => waitFor(page, `scene ${scene}`, (s) => s.scene === scene, timeoutMs);

// Frames go by in the page's own time: wait until `n` more have been drawn.
async function frames(page, n) {
  const start = (await state(page)).frame;
  await waitFor(page, `${n} frames`, (s) => s.frame >= start + n);
}

function centre(o) { return { x: o.rect[0] + o.rect[2] / 2, y: o.rect[1] + o.rect[3] / 2 }; }

// One finger on the page. The game's pixels are the canvas's; a touch is given in the page's own
// pixels, `scale` of them to one of the canvas's. A tap waits up to `waitMs` for its target to show
// (0: it must be there already).
class Finger {
  constructor(page, cdp, { waitMs = 10000 } = {}) { this.page = page; this.cdp = cdp; this.waitMs = waitMs; this.scale = 1; }

  async touch(type, points) {
    await this.cdp.send('Input.dispatchTouchEvent',
      { type, touchPoints: points.map((p) => ({ x: p.x * this.scale, y: p.y * this.scale })) });
  }

  async tap(name) {
    const st = this.waitMs ? await waitFor(this.page, `${name} on the screen`, (s) => find(s, name), this.waitMs)
      : await state(this.page);
    const o = find(st, name);
    if (!o) fail(`nothing to tap named ${name} in ${st.scene}`);
    const p = centre(o);
    await this.touch('touchStart', [p]);
    await frames(this.page, 2);
    await this.touch('touchEnd', []);
    await frames(this.page, 2);
  }

  async drag(from, to) {
    const st = await state(this.page);
    const a = find(st, from), b = find(st, to);
    if (!a || !b) fail(`cannot drag ${from} to ${to}`);
    const p0 = centre(a), p1 = centre(b);
    await this.touch('touchStart', [p0]);
    await frames(this.page, 2);
    for (let i = 1; i <= 12; i++) {
      const t = i / 12;
      await this.touch('touchMove', [{ x: p0.x + (p1.x - p0.x) * t, y: p0.y + (p1.y - p0.y) * t }]);
      await frames(this.page, 1);
    }
    await this.touch('touchEnd', []);
    await frames(this.page, 3);
  }
}

// The shortest program from the blue ant over the leaf to the heap of leaves, never onto a red
// ant, through open sides only: a breadth-first search over (tile, leaf taken). Gives the ant's
// tile, the arrows and the board.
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

// On the login: a new child's name typed on the page's field (which stands in for the tablet's
// keyboard; `whileTyping` runs before Return), one year older and a girl, then next.
async function newChildJoins(page, finger, name, whileTyping) {
  await finger.tap('nombre');
  await page.waitForSelector('#typing', { state: 'visible', timeout: 5000 });
  await page.locator('#typing').pressSequentially(name, { delay: 30 });
  if (whileTyping) await whileTyping();
  await page.locator('#typing').press('Enter');
  await frames(page, 5);
  await page.waitForSelector('#typing', { state: 'hidden', timeout: 5000 });
  await finger.tap('btn_plus');
  await finger.tap('ninya');
  await frames(page, 5);
  await finger.tap('btn_next');
  await frames(page, 10);
}

// From the start screen: a new child joins the roster (name typed on the page's field) and
// plays level 1 to the heap of leaves, back to the menu. Gives the texts the login screen showed
// before the child joined (the names already in the roster).
async function newChildPlaysLevel1(page, finger, name) {
  await waitScene(page, 'escena_start', 30000);
  await frames(page, 20);
  await finger.tap('boton_play');
  const login = await waitScene(page, 'escena_login');
  await frames(page, 20);
  const known = [];
  walk(login.objects, (o) => { if (/^nube_\d+$/.test(o.name) && o.shown) known.push(o.name); });
  if (known.length) await finger.tap('nubeBotonMas');
  await newChildJoins(page, finger, name);
  if (find(await state(page), 'caritas2_5')) {
    await finger.tap('caritas2_5');
    await frames(page, 10);
  }
  // The new child's cloud: the one whose name is the typed one.
  const clouds = await waitFor(page, `${name}'s cloud`, (s) => {
    let hit = null;
    walk(s.objects, (o) => { if (/^nube_\d+$/.test(o.name) && o.shown && JSON.stringify(o).includes(name)) hit = o; });
    return hit;
  });
  let cloud = null;
  walk(clouds.objects, (o) => { if (/^nube_\d+$/.test(o.name) && o.shown && JSON.stringify(o).includes(name)) cloud = o.name; });
  await finger.tap(cloud);
  const next = await waitFor(page, 'the tutorial or the menu', (s) => s.scene === 'escena_tutorial' || s.scene === 'escena_menu');
  if (next.scene === 'escena_tutorial') {
    await frames(page, 30);
    await finger.tap('boton_play');
    await waitScene(page, 'escena_menu');
  }
  await playLevel1(page, finger);
  return texts(login);
}

// From the menu: level 1 played to the heap of leaves, back to the menu.
async function playLevel1(page, finger) {
  await frames(page, 20);
  await finger.tap('boton_nivel1');
  await waitScene(page, 'escena_juego1');
  await frames(page, 20);
  const program = programFor(await state(page), 8).path;
  for (let i = 0; i < program.length; i++) await finger.drag(`flecha_${program[i]}`, `casilla_codigo_${i}`);
  await finger.tap('botonFinFase2');
  await waitFor(page, 'the end of the run', (s) => find(s, 'botonReset'), 60000);
  await frames(page, 50); // a button that has just appeared takes taps after a moment
  await finger.tap('botonReset');
  await waitScene(page, 'escena_menu');
}

module.exports = {
  chromiumPath, launchOptions, watchPage, fail, state, walk, find, texts, waitFor, waitScene, frames, centre, Finger,
  programFor, newChildJoins, newChildPlaysLevel1, playLevel1,
};
