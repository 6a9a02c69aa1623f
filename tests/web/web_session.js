// Plays the browser build in Debian's headless chromium, as a child on a tablet would: taps and
// drags are touches, the name goes through the page's text field. Reads the game's state dump
// (the page's zorvik_state_json) to find what to touch, exactly like the native tests do.
//
//   node web_session.js URL OUTDIR NATIVEDIR ZORVIK
// writes OUTDIR/web-<screen>.png for the three compared screens and OUTDIR/session.json (what
// was played: the name, the program, the board; how far each screen is from NATIVEDIR's
// native-<screen>.png), and exits non-zero with a reason on failure. ZORVIK, the native build,
// draws the name of other scripts that the page's drawing is compared with.
'use strict';
const { chromium } = require('playwright-core');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { launchOptions, watchPage, fail, state, walk, find, waitFor, waitScene, frames, centre, Finger, programFor,
  newChildJoins } =
  require('./web_play');

const [url, outDir, nativeDir, nativeGame] = process.argv.slice(2);
const SCREENS = ['start', 'menu', 'level1'];
// A pixel matches when no channel is off by more than this; a screen may differ in this share
// of its pixels (the floating scenery is where it is at that moment of the page's own clock).
// Measured: 0.00-0.06 % between the builds; one other board (seed 8 for 7) is 0.51 %.
const CHANNEL_TOLERANCE = 24;
const MAX_DIFFERING_SHARE = 0.0025;
const SEED = 7;
const PIXEL_RATIOS = [1, 1.5, 2];
// The screens compared with the native build's are laid out for one density in both builds (the
// page's own estimate depends on the browser's screen).
const DENSITY = 6;
// A name of three scripts: its Chinese and Cyrillic letters come from fonts fetched when needed.
const WORLD_NAME = 'Zoë 小明 Мария';
const LOGIN = `?seed=${SEED}&size=1280x800&scene=escena_login&reduced-motion&density=${DENSITY}`;

// The page's text field and the game's name field, typed into as a child on a tablet does:
// after each case both hold `want`.
const BRIDGE_CASES = [
  { name: 'typing again after Enter goes on from the game\'s text',
    steps: [['tap'], ['type', 'Ana'], ['enter'], ['tap'], ['type', 'Bea']], want: 'AnaBea' },
  { name: 'Backspace after an emoji takes the emoji alone',
    steps: [['tap'], ['type', 'Lu😀'], ['backspace']], want: 'Lu' },
  { name: 'no more than the game\'s 20 characters',
    steps: [['tap'], ['type', 'abcdefghijklmnopqrstuvwxy']], want: 'abcdefghijklmnopqrst' },
  { name: 'a word replaced by autocorrect',
    steps: [['tap'], ['type', 'Mi teh'], ['replace', 'Mi the']], want: 'Mi the' },
  { name: 'an emoji with its skin tone that would pass the length is left out whole',
    steps: [['tap'], ['type', 'abcdefghijklmnopqrs👍🏽']], want: 'abcdefghijklmnopqrs' },
  { name: 'a letter typed into the middle of the field',
    steps: [['tap'], ['type', 'Mara'], ['replace', 'Maria']], want: 'Maria' },
];

// Mistyped address options: the page says why the game cannot start, for the adult who typed it.
const BAD_ADDRESSES = [
  { query: '?lang=fr', says: 'lang= needs en or es' },
  { query: '?seed=abc', says: 'seed= needs a whole number' },
  { query: '?scene=nope', says: "no scene named 'nope'" },
];

// The kind of device the records name: what the browser shows of touch and screen.
// The density given to the game is at least the real one of such a device, so that a target
// sized for 9 mm is never smaller (a 10-inch 2560x1600 tablet has 11.8 px/mm), unless ?density=
// says otherwise.
const DEVICES = [
  { name: 'a desktop with a mouse', context: {}, want: 'androidMasivo_Desktop', density: [3.7, 3.8] },
  { name: 'a 10-inch tablet', context: { hasTouch: true, isMobile: true, deviceScaleFactor: 2 },
    want: 'androidMasivo_Handheld', density: [11.8, 16] },
  { name: 'a tablet told its density', context: { hasTouch: true, isMobile: true, deviceScaleFactor: 2 },
    query: '&density=9.5', want: 'androidMasivo_Handheld', density: [9.5, 9.5] },
];
const NAME = 'Nerea';

// The canvas's own size and the size it is shown at in the page.
async function measureCanvas(page) {
  const c = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const r = canvas.getBoundingClientRect();
    return { width: canvas.width, height: canvas.height, cssWidth: r.width, cssHeight: r.height };
  });
  return c;
}

// Compares two PNG files in the browser's own decoder: the share of pixels of the first that no
// pixel of the second matches at the same place or one pixel beside it (an edge that falls a
// fraction of a pixel elsewhere is not a difference; a wrong picture or a missing piece is).
async function differingShare(page, fileA, fileB, crop = null) {
  const data = (f) => 'data:image/png;base64,' + fs.readFileSync(f).toString('base64');
  return page.evaluate(async ([a, b, tolerance, crop]) => {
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
    const [x0, y0, x1, y1] = crop ? [Math.max(0, Math.floor(crop[0])), Math.max(0, Math.floor(crop[1])),
      Math.min(w, Math.ceil(crop[0] + crop[2])), Math.min(h, Math.ceil(crop[1] + crop[3]))] : [0, 0, w, h];
    const same = (i, j) => Math.abs(pa[i] - pb[j]) <= tolerance && Math.abs(pa[i + 1] - pb[j + 1]) <= tolerance &&
      Math.abs(pa[i + 2] - pb[j + 2]) <= tolerance;
    let differ = 0;
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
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
    return differ / ((x1 - x0) * (y1 - y0));
  }, [data(fileA), data(fileB), CHANNEL_TOLERANCE, crop]);
}

async function shot(page, file) {
  await page.locator('#canvas').screenshot({ path: path.join(outDir, file) });
}

function fieldText(st, name) {
  const o = find(st, name);
  return o && o.components.InputField ? o.components.InputField.text : null;
}

async function bridgeCases(browser, session) {
  session.bridge = [];
  for (const c of BRIDGE_CASES) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, hasTouch: true });
    const page = await context.newPage();
    const finger = new Finger(page, await context.newCDPSession(page), { waitMs: 0 });
    const typing = page.locator('#typing');
    try {
      await page.goto(url + LOGIN);
      await waitScene(page, 'escena_login');
      await frames(page, 20);
      for (const [step, text] of c.steps) {
        if (step === 'tap') {
          await finger.tap('nombre');
          await page.waitForSelector('#typing', { state: 'visible', timeout: 5000 });
        } else if (step === 'type') {
          await typing.pressSequentially(text, { delay: 20 });
        } else if (step === 'enter') {
          await typing.press('Enter');
          await page.waitForSelector('#typing', { state: 'hidden', timeout: 5000 });
        } else if (step === 'backspace') {
          await typing.press('Backspace');
        } else if (step === 'replace') {
          await typing.evaluate((el, t) => {
            el.value = t;
            el.dispatchEvent(new InputEvent('input', { inputType: 'insertReplacementText', data: t }));
          }, text);
        }
        await frames(page, 3);
      }
      const game = fieldText(await state(page), 'nombre');
      const shown = await typing.inputValue();
      session.bridge.push({ case: c.name, game, field: shown });
      console.log(`bridge: ${c.name}: game '${game}', field '${shown}'`);
      if (game !== c.want || shown !== c.want) fail(`bridge: ${c.name}: the game holds '${game}' and the field shows '${shown}', not '${c.want}'`);
    } finally {
      await context.close();
    }
  }
}

async function badAddresses(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  try {
    for (const c of BAD_ADDRESSES) {
      await page.goto(url + c.query);
      await page.waitForSelector('#problem', { state: 'visible', timeout: 20000 });
      const text = await page.locator('#problem').innerText();
      console.log(`address ${c.query}: ${text.replace(/\s+/g, ' ')}`);
      if (!text.includes(c.says)) fail(`the page for ${c.query} says '${text}', not '${c.says}'`);
      if (await page.locator('#canvas').isVisible()) fail(`the page for ${c.query} still shows the game's canvas`);
    }
  } finally {
    await context.close();
  }
}

async function devices(browser) {
  for (const d of DEVICES) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...d.context });
    const page = await context.newPage();
    try {
      await page.goto(url + `?seed=${SEED}` + (d.query || ''));
      // Read once a frame has run: until its Start the shared state holds its placeholder "NA".
      const st = await waitFor(page, 'the shared state', (s) => s.frame >= 1 && s.parametros && s.parametros.dispositivo);
      const args = await page.evaluate(() => Module.arguments);
      const density = Number(args[args.indexOf('--density') + 1]);
      console.log(`device: ${d.name}: ${st.parametros.dispositivo}, ${density} px/mm`);
      if (st.parametros.dispositivo !== d.want) fail(`${d.name} is recorded as ${st.parametros.dispositivo}, not ${d.want}`);
      if (!(density >= d.density[0] && density <= d.density[1])) fail(`${d.name} is given ${density} px/mm, not ${d.density.join(' to ')}`);
    } finally {
      await context.close();
    }
  }
}

// A name of three scripts typed on the login screen is drawn as the native build draws it (not
// as boxes), once its fonts have come; the screen's spoken question has begun to play.
async function worldName(browser, session) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, hasTouch: true });
  const page = await context.newPage();
  const finger = new Finger(page, await context.newCDPSession(page), { waitMs: 0 });
  try {
    await page.goto(url + LOGIN);
    await waitScene(page, 'escena_login');
    await frames(page, 30);
    const o = find(await state(page), 'nombre');
    const at = centre(o);
    await finger.tap('nombre');
    await page.waitForSelector('#typing', { state: 'visible', timeout: 5000 });
    await page.locator('#typing').fill(WORLD_NAME);
    await page.locator('#typing').press('Enter');
    await waitFor(page, 'the name in the field', (s) => fieldText(s, 'nombre') === WORLD_NAME);
    // Its fonts are fetched now; the frames after they come draw it.
    await page.waitForFunction(() => Object.values(Module.zorvikLazyFiles || {}).every((v) => v !== 1), null, { timeout: 60000 });
    await frames(page, 10);
    await shot(page, 'web-name.png');
    session.spokenQuestion = await page.evaluate(() => Module.ccall('zorvik_sound_starts', 'number', ['string'], ['voz_animo_en']));
    if (!(session.spokenQuestion >= 1)) fail('the login screen\'s spoken question never began to play');
    const script = path.join(outDir, 'name.script');
    fs.writeFileSync(script, `wait 30\ntap ${at.x} ${at.y}\nwait 5\ntype ${WORLD_NAME}\nkey Return\nwait 20\nscreenshot ${path.join(outDir, 'native-name.png')}\n`);
    execFileSync(nativeGame, ['--headless', '--seed', String(SEED), '--size', '1280x800', '--density', String(DENSITY), '--scene', 'escena_login',
      '--reduced-motion', '--data-dir', path.join(outDir, 'name-data'), '--research-url', 'http://127.0.0.1:9', '--script', script],
    { env: { ...process.env, SDL_AUDIODRIVER: 'dummy' }, stdio: 'ignore' });
    session.nameRect = o.rect;
  } finally {
    await context.close();
  }
}

// The page speaks the game's language: a Spanish browser hears the question in Spanish and the
// page says it is in Spanish; ?lang= decides over the browser.
const LANGUAGES = [
  { locale: 'es-ES', query: '', lang: 'es', clip: 'voz_animo_es' },
  { locale: 'en-GB', query: '', lang: 'en', clip: 'voz_animo_en' },
  { locale: 'es-ES', query: '&lang=en', lang: 'en', clip: 'voz_animo_en' },
];
async function languages(browser) {
  for (const l of LANGUAGES) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: l.locale });
    const page = await context.newPage();
    try {
      await page.goto(url + `?seed=${SEED}&scene=escena_login` + l.query);
      await waitScene(page, 'escena_login');
      await page.waitForFunction((clip) => Module.ccall('zorvik_sound_starts', 'number', ['string'], [clip]) >= 1, l.clip, { timeout: 20000 })
        .catch(() => fail(`a browser in ${l.locale}${l.query} never began ${l.clip}`));
      const page_ = await page.evaluate(() => [document.documentElement.lang, document.getElementById('canvas').getAttribute('aria-label'),
        document.getElementById('typing').labels[0].textContent]);
      console.log(`language: ${l.locale}${l.query}: ${l.clip} spoken, page in '${page_[0]}', canvas '${page_[1]}', field '${page_[2]}'`);
      if (page_[0] !== l.lang) fail(`a browser in ${l.locale}${l.query} shows a page in '${page_[0]}', not '${l.lang}'`);
      if (!page_[1] || !page_[2]) fail('the canvas or the text field has no name');
    } finally {
      await context.close();
    }
  }
}

// A tablet turned upright while the start screen shows: the page hands its new size on and the
// screen is laid out again, as the native build draws it opened upright.
async function turnedTablet(browser, session) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, hasTouch: true });
  const page = await context.newPage();
  try {
    await page.goto(`${url}?seed=${SEED}&scene=escena_start&reduced-motion&density=${DENSITY}`);
    await waitScene(page, 'escena_start');
    await frames(page, 30);
    await page.setViewportSize({ width: 800, height: 1280 });
    await page.waitForFunction(() => document.getElementById('canvas').width === 800 && document.getElementById('canvas').height === 1280);
    await frames(page, 30);
    await shot(page, 'web-turned.png');
    session.turned = true;
  } finally {
    await context.close();
  }
}

// At each device pixel ratio the start screen fills the whole canvas in the screen's own pixels,
// as the native build draws it at that size, and a tap where play is drawn opens the login.
async function pixelRatios(browser, session) {
  session.ratios = {};
  for (const ratio of PIXEL_RATIOS) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: ratio, hasTouch: true });
    const page = await context.newPage();
    const finger = new Finger(page, await context.newCDPSession(page), { waitMs: 0 });
    try {
      await page.goto(`${url}?seed=${SEED}&scene=escena_start&reduced-motion&density=${DENSITY}`);
      await waitScene(page, 'escena_start');
      await waitFor(page, 'frame 60', (s) => s.frame >= 60);
      const c = await measureCanvas(page);
      finger.scale = c.cssWidth / c.width;
      const want = [Math.round(1280 * ratio), Math.round(800 * ratio)];
      if (c.width !== want[0] || c.height !== want[1]) fail(`at pixel ratio ${ratio} the canvas is ${c.width}x${c.height}, not ${want.join('x')}`);
      const file = `web-start-${ratio}.png`;
      await page.locator('#canvas').screenshot({ path: path.join(outDir, file), scale: 'device' });
      await finger.tap('boton_play');
      await waitScene(page, 'escena_login');
      session.ratios[ratio] = { canvas: [c.width, c.height], file };
    } finally {
      await context.close();
    }
  }
}

(async () => {
  const browser = await chromium.launch(launchOptions());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, hasTouch: true, isMobile: false });
  const page = await context.newPage();
  const errors = watchPage(page);
  const finger = new Finger(page, await context.newCDPSession(page), { waitMs: 0 });
  const session = { seed: SEED, name: NAME };
  try {
    // The three screens compared with the native build's, each loaded on its own with one seed.
    for (const [screen, scene] of [['start', 'escena_start'], ['menu', 'escena_menu'], ['level1', 'escena_juego1']]) {
      const t0 = Date.now();
      await page.goto(`${url}?seed=${SEED}&size=1280x800&scene=${scene}&reduced-motion&density=${DENSITY}`);
      await waitScene(page, scene);
      if (screen === 'start') session.firstFrameMs = Date.now() - t0;
      await waitFor(page, 'frame 60', (s) => s.frame >= 60);
      await shot(page, `web-${screen}.png`);
      if (screen === 'level1') session.deal = (await state(page)).parametros.vectorPosicionesInts;
    }

    await pixelRatios(browser, session);
    await bridgeCases(browser, session);
    await badAddresses(browser);
    await devices(browser);
    await worldName(browser, session);
    await turnedTablet(browser, session);
    await languages(browser);

    // A whole first session: a new child, the tutorial, level 1 played to the heap of leaves.
    await page.goto(`${url}?seed=${SEED}&size=1280x800`);
    await waitScene(page, 'escena_start');
    await frames(page, 30);
    await finger.tap('boton_play');
    await waitScene(page, 'escena_login');
    await frames(page, 20);
    await newChildJoins(page, finger, NAME, () => page.screenshot({ path: path.join(outDir, 'web-typing.png') }));
    await finger.tap('caritas2_5');
    await frames(page, 10);
    await finger.tap('nube_0');
    await waitScene(page, 'escena_tutorial');
    await frames(page, 30);
    await finger.tap('boton_play');
    await waitScene(page, 'escena_menu');
    await frames(page, 20);
    await finger.tap('boton_nivel1');
    await waitScene(page, 'escena_juego1');
    await frames(page, 20);
    const level = await state(page);
    const program = programFor(level, 8);
    session.program = program.path;
    session.start = program.start;
    session.board = program.board;
    for (let i = 0; i < program.path.length; i++) await finger.drag(`flecha_${program.path[i]}`, `casilla_codigo_${i}`);
    await finger.tap('botonFinFase2');
    await waitFor(page, 'the end of the run', (s) => find(s, 'botonReset'), 60000);
    const end = await state(page);
    session.after = end.parametros;
    await frames(page, 50); // a button that has just appeared takes taps after a moment
    await finger.tap('botonReset');
    await waitScene(page, 'escena_menu');
    // The outbox has sent what waited (and kept that it did) before the page goes away.
    await waitFor(page, 'the outbox to empty', (s) => s.parametros && s.parametros.registrosPendientes === 0, 30000);
    await page.waitForTimeout(300);

    // The roster is kept across a reload: the child's cloud is there on the login screen.
    await page.reload();
    await waitScene(page, 'escena_start');
    await frames(page, 20);
    await finger.tap('boton_play');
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
    for (const ratio of PIXEL_RATIOS) {
      const share = await differingShare(page, path.join(outDir, session.ratios[ratio].file), path.join(nativeDir, `native-start-${ratio}.png`));
      session.ratios[ratio].share = share;
      console.log(`pixel ratio ${ratio}: ${(share * 100).toFixed(2)}% of the start screen's pixels differ from the native build's at ${session.ratios[ratio].canvas.join('x')}`);
      if (share > MAX_DIFFERING_SHARE) fail(`at pixel ratio ${ratio} the start screen differs from the native build's in ${(share * 100).toFixed(2)}% of its pixels`);
    }
    const turnedShare = await differingShare(page, path.join(outDir, 'web-turned.png'), path.join(nativeDir, 'native-upright.png'));
    console.log(`turned upright: ${(turnedShare * 100).toFixed(2)}% of the start screen's pixels differ from the native build's opened upright`);
    if (turnedShare > MAX_DIFFERING_SHARE) fail(`the start screen turned upright differs from the native build's opened upright in ${(turnedShare * 100).toFixed(2)}% of its pixels`);
    const nameShare = await differingShare(page, path.join(outDir, 'web-name.png'), path.join(outDir, 'native-name.png'), session.nameRect);
    session.nameShare = nameShare;
    console.log(`name '${WORLD_NAME}': ${(nameShare * 100).toFixed(2)}% of the field's pixels differ from the native build's`);
    if (nameShare > MAX_DIFFERING_SHARE) fail(`the name '${WORLD_NAME}' is drawn unlike the native build (${(nameShare * 100).toFixed(2)}% of the field's pixels differ)`);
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
