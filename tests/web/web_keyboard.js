// Plays the browser build from the keyboard alone, as a child with a switch or a keyboard does:
// no touch and no mouse, only Tab, Return, Space and the letters of a name (typed into the page's
// field the game opens). Reads the game's state dump (the page's zorvik_state_json) to see where
// the focus ring stands, as a child sees it.
//
//   node web_keyboard.js URL OUTDIR
// writes OUTDIR/keyboard.json (the name, the program, the board, the state after the run) and
// OUTDIR/keyboard-*.png, and exits non-zero with a reason on failure.
'use strict';
const { chromium } = require('playwright-core');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const [url, outDir] = process.argv.slice(2);
const SEED = 7;
const NAME = 'Iker';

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
  fail(`timed out waiting for ${what}; scene ${st && st.scene}, focus ${st && st.keyboardFocus}`);
}

const waitScene = (page, scene) => waitFor(page, `scene ${scene}`, (s) => s.scene === scene);

async function frames(page, n) {
  const start = (await state(page)).frame;
  await waitFor(page, `${n} frames`, (s) => s.frame >= start + n);
}

// A key pressed and let go, then two frames for the game to act on it.
async function press(page, key) {
  await page.keyboard.press(key);
  await frames(page, 2);
}

// Tab until the ring stands on `name`.
async function focusOn(page, name) {
  for (let i = 0; i < 80; i++) {
    const st = await state(page);
    if (st.keyboardFocus === name) return;
    await press(page, 'Tab');
  }
  fail(`Tab never reached ${name} in ${(await state(page)).scene}`);
}

// The shortest program of arrows that takes the ant over a leaf to the heap of leaves.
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
      const p = e.path.concat([arrow]);
      if (tiles[v].tipo === 'leaves' && leaf) return { start, path: p, board: tiles.map((t) => t.tipo) };
      if (!seen.has(`${v},${leaf}`)) { seen.add(`${v},${leaf}`); queue.push({ n: v, leaf, path: p }); }
    }
  }
  fail('no program reaches the heap with the leaf on this board');
}

(async () => {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--no-sandbox', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (process.env.ZORVIK_WEB_VERBOSE) console.log('page:', m.text()); });
  // Nothing but keys from here on: a touch or a click would be a test of something else.
  const session = { seed: SEED, name: NAME };
  try {
    await page.goto(`${url}?seed=${SEED}&size=1280x800`);
    await waitScene(page, 'escena_start');
    await frames(page, 30);
    if ((await state(page)).keyboardFocus !== null) fail('the ring shows before any key');
    await focusOn(page, 'boton_play');
    await page.locator('#canvas').screenshot({ path: path.join(outDir, 'keyboard-start.png') });
    await press(page, 'Enter');
    await waitScene(page, 'escena_login');
    await frames(page, 10);

    // The name goes into the page's field the game opens, from the keyboard too.
    await focusOn(page, 'nombre');
    await press(page, 'Enter');
    await page.waitForSelector('#typing', { state: 'visible', timeout: 5000 });
    await page.keyboard.type(NAME, { delay: 30 });
    await page.keyboard.press('Enter');
    await page.waitForSelector('#typing', { state: 'hidden', timeout: 5000 });
    await frames(page, 3);
    await focusOn(page, 'ninya');
    await press(page, 'Space');
    await focusOn(page, 'btn_next');
    await press(page, 'Enter');
    await waitFor(page, 'the new cloud', (s) => find(s, 'nube_0'));
    await focusOn(page, 'caritas2_5');
    await press(page, 'Space');
    await focusOn(page, 'nube_0');
    await press(page, 'Enter');
    await waitScene(page, 'escena_tutorial');
    await frames(page, 10);
    await focusOn(page, 'boton_play');
    await press(page, 'Enter');
    await waitScene(page, 'escena_menu');
    await frames(page, 10);
    await focusOn(page, 'boton_nivel1');
    await press(page, 'Enter');
    await waitScene(page, 'escena_juego1');
    await frames(page, 10);

    const program = programFor(await state(page), 8);
    session.program = program.path;
    session.board = program.board;
    for (let i = 0; i < program.path.length; i++) {
      await focusOn(page, `flecha_${program.path[i]}`);
      await press(page, 'Enter');
      if (!(await state(page)).keyboardCarrying) fail(`Enter did not pick up flecha_${program.path[i]}`);
      await focusOn(page, `casilla_codigo_${i}`);
      if (i === 0) await page.locator('#canvas').screenshot({ path: path.join(outDir, 'keyboard-carrying.png') });
      await press(page, 'Enter');
      const slot = find(await state(page), `casilla_codigo_${i}`);
      if (!slot || slot.components.CasillaPieza.tipo !== program.path[i]) fail(`slot ${i} did not take ${program.path[i]}`);
    }
    await focusOn(page, 'botonFinFase2');
    await press(page, 'Enter');
    const end = await waitFor(page, 'the end of the run', (s) => find(s, 'botonReset'), 60000);
    session.after = end.parametros;
    await page.locator('#canvas').screenshot({ path: path.join(outDir, 'keyboard-won.png') });
    await frames(page, 50); // a button that has just appeared takes its press after a moment
    await focusOn(page, 'botonReset');
    await press(page, 'Enter');
    await waitScene(page, 'escena_menu');
    await waitFor(page, 'the outbox to empty', (s) => s.parametros && s.parametros.registrosPendientes === 0, 30000);
    if (errors.length) fail('the page reported errors: ' + errors.join('; '));
  } catch (e) {
    session.error = e.message;
    try { await page.locator('#canvas').screenshot({ path: path.join(outDir, 'keyboard-failure.png') }); } catch (e2) { /* none */ }
  } finally {
    fs.writeFileSync(path.join(outDir, 'keyboard.json'), JSON.stringify(session, null, 2));
    await browser.close();
  }
  if (session.error) {
    console.error('web keyboard session: ' + session.error);
    process.exit(1);
  }
})();
