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
const { launchOptions, watchPage, fail, state, find, waitFor, waitScene, frames, programFor } = require('./web_play');

const [url, outDir] = process.argv.slice(2);
const SEED = 7;
const NAME = 'Iker';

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

(async () => {
  const browser = await chromium.launch(launchOptions());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = watchPage(page);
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
