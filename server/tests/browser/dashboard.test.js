// The teacher's page in a real browser: the research server is started on a fresh database, a
// class is sent to it the way the game sends its records, and headless Chromium logs in through
// the page, reads the figures, looks at a chart's bars in a screenshot, sorts a table and
// downloads the CSV of the selection. Also: without the login no route of the page gives data.
//
// node dashboard.test.js SERVER_BINARY [SCREENSHOT_DIR]
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { startServer, launchBrowser, logIn, finish } = require('./teacher_page');

async function post(base, route, fields) {
  const r = await fetch(base + route, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams(fields).toString(),
  });
  const text = await r.text();
  assert.equal(r.status, 200, `${route}: ${text}`);
  return JSON.parse(text).Id;
}

// A class of three (one of them named like a spreadsheet formula) and a child of another class.
async function seed(base) {
  const child = (name, school, number, letter) => post(base, '/api/usuario', {
    Publicacion: 'androidMasivo', Nombre: name, Exp: '51', FechaAlta: '2024-03-01 08:00:00',
    Centro: school, ClaseNumero: String(number), ClaseLetra: letter, EdadMeses: '72', Genero: '1',
    NecEsp: '0', UsoProg: '0', UsoDisp: '1', UsoPlat: '0', Otros: 'NA',
  });
  const matchFields = (player, when, pre, post) => ({
    Dispositivo: 'tablet', FechaHora: when, IdUsuario1: '1', IdUsuario2: String(player),
    Puntuacion1: '0', Puntuacion2: '0', AnimoPre1: '0', AnimoPre2: String(pre), AnimoPos1: '0',
    AnimoPos2: String(post), Ganadas1: '0', Ganadas2: '0',
  });
  const match = async (player, when, pre, after, levels) => {
    const id = await post(base, '/api/partida', matchFields(player, when, pre, 0));
    let minute = 1;
    for (const [level, winner] of levels) {
      await post(base, '/api/estadistica', {
        IdPartida: String(id), Nivel: String(level),
        TiempoInicio: `${when.slice(0, 14)}${String(minute++).padStart(2, '0')}:00`,
        Tiempo1: '10000', Tiempo2: '5000', PasosProp: '4', PasosDados: '3', PasosOptimo: '0',
        VectorPosiciones: '[0,1,0]', VectorProp: '[(derecha,1)]', VectorEjecutado: '[0,1]',
        VectorOptimo: 'NA', Ganador: String(winner),
      });
    }
    if (after) await post(base, `/api/partida/${id}`, Object.assign({ Id: String(id) }, matchFields(player, when, pre, after)));
  };
  const ana = await child('Ana', 'CEIP Sol', 1, 'A_I');
  const ben = await child('Ben', 'CEIP Sol', 1, 'A_I');
  const zoe = await child('=Zoe', 'CEIP Sol', 1, 'A_I');
  const dani = await child('Dani', 'CEIP Sol', 2, 'B_P');
  await match(ana, '2024-03-04 09:00:00', 3, 5, [[1, 1], [1, 2], [2, 2], [3, 1], [3, 1]]);
  await match(ben, '2024-03-05 09:00:00', 2, 4, [[1, 1], [1, 1], [1, 2], [2, 1]]);
  await match(zoe, '2024-03-05 10:00:00', 4, 0, [[1, 2]]);
  await match(dani, '2024-03-06 09:00:00', 1, 1, [[1, 2], [2, 2]]);
  return { ana, ben, zoe, dani };
}

// Without a session: every route of the page answers 401 or sends the browser to the login, and
// no body holds anything of the records.
async function checkClosed(base) {
  const routes = ['/dashboard', '/dashboard/', '/dashboard/app.js', '/dashboard/app.css',
    '/dashboard/chart.js', '/dashboard/api/summary', '/dashboard/api/summary?school=CEIP+Sol',
    '/dashboard/export/usuario.csv', '/dashboard/export/partida.csv',
    '/dashboard/export/partida_final.csv', '/dashboard/export/estadistica.csv', '/dashboard/other'];
  for (const cookie of ['', `zv_session=${'0'.repeat(64)}`]) {
    for (const route of routes) {
      const r = await fetch(base + route, { redirect: 'manual', headers: cookie ? { Cookie: cookie } : {} });
      const body = await r.text();
      assert.ok(r.status === 401 || (r.status === 303 && r.headers.get('location') === '/dashboard/login'),
        `${route} answered ${r.status}`);
      for (const data of ['Ana', 'Zoe', 'CEIP', 'Tiempo', 'Chart']) {
        assert.ok(!body.includes(data), `${route} shows ${data} without a login`);
      }
    }
  }
}

// Decodes a PNG in a blank page and finds the bars of one colour standing on the chart's axis:
// their number and heights, left to right.
async function barsIn(browser, png, [r, g, b]) {
  const page = await browser.newPage();
  const bars = await page.evaluate(async ({ data, colour }) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const px = ctx.getImageData(0, 0, img.width, img.height).data;
    const near = (i) => Math.abs(px[i] - colour[0]) < 12 && Math.abs(px[i + 1] - colour[1]) < 12 &&
      Math.abs(px[i + 2] - colour[2]) < 12;
    const columns = [];
    for (let x = 0; x < img.width; x++) {
      // The lowest pixel of the colour, and how far the colour reaches up from it unbroken.
      let bottom = -1;
      for (let y = img.height - 1; y >= 0 && bottom < 0; y--) if (near((y * img.width + x) * 4)) bottom = y;
      let top = bottom;
      while (top > 0 && near(((top - 1) * img.width + x) * 4)) top--;
      columns.push({ top, bottom, count: bottom < 0 ? 0 : bottom - top + 1 });
    }
    const runs = [];
    for (let x = 0; x < columns.length; x++) {
      if (columns[x].count === 0) continue;
      const run = { from: x, to: x, bottom: columns[x].bottom, height: 0 };
      while (x + 1 < columns.length && columns[x + 1].count > 0) x++;
      run.to = x;
      const mid = columns[Math.floor((run.from + run.to) / 2)];
      run.bottom = mid.bottom;
      run.height = mid.bottom - mid.top + 1;
      runs.push(run);
    }
    // The legend's swatch floats above the axis; bars stand on it.
    const axis = Math.max(...runs.map((x) => x.bottom));
    return runs.filter((x) => axis - x.bottom <= 2 && x.to - x.from >= 4).map((x) => x.height);
  }, { data: png.toString('base64'), colour: [r, g, b] });
  await page.close();
  return bars;
}

function parseCsv(text) {
  const rows = [];
  let row = [], cell = '', quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { cell += '"'; i++; } else if (c === '"') quoted = false; else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(cell); cell = ''; } else if (c === '\r') { /* CRLF */ } else if (c === '\n') {
      row.push(cell); rows.push(row); row = []; cell = '';
    } else cell += c;
  }
  return rows;
}

async function main() {
  const binary = process.argv[2];
  const shots = process.argv[3];
  assert.ok(binary, 'usage: node dashboard.test.js SERVER_BINARY [SCREENSHOT_DIR]');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zvdash-'));
  const started = await startServer(binary, dir);
  const { server, base } = started;
  process.once('exit', () => server.kill('SIGKILL'));  // never left running, whatever happens
  let browser;
  try {
    const ids = await seed(base);
    await checkClosed(base);

    browser = await launchBrowser();
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(e.message));

    // The page sends a newcomer to the login; a wrong password is refused there.
    await page.goto(`${base}/dashboard`);
    assert.equal(new URL(page.url()).pathname, '/dashboard/login');
    await page.fill('#password', 'not the password');
    await page.click('button[type=submit]');
    assert.match(await page.textContent('.message'), /Wrong password/);
    await logIn(page, base);
    await page.waitForSelector('body[data-loaded=yes]');
    const cookies = await context.cookies();
    const session = cookies.find((c) => c.name === 'zv_session');
    assert.ok(session && session.httpOnly && session.sameSite === 'Strict', JSON.stringify(cookies));
    assert.equal(await page.textContent('#total-children'), '4');

    // One class: its figures, as the seed makes them.
    const choose = async (label) => {
      await page.evaluate(() => { document.body.dataset.loaded = 'no'; });
      await page.selectOption('#class', { label });
      await page.waitForSelector('body[data-loaded=yes]');
    };
    await choose('CEIP Sol: 1 A_I');
    const text = (selector) => page.textContent(selector).then((t) => t.trim());
    assert.equal(await text('#total-children'), '3');
    assert.equal(await text('#total-matches'), '3');
    assert.equal(await text('#total-attempts'), '10');
    assert.equal(await text('#total-passes'), '4');
    const cell = (table, rowAttr, key) => text(`#${table} tr[${rowAttr}] td[data-key="${key}"]`);
    const ana = `data-id="${ids.ana}"`;
    const expectAna = { name: 'Ana', matches: '1', levelsTried: '3', levelsPassed: '2', attempts: '5',
      wins: '2', time: '15', stepsProposed: '20', stepsTaken: '15', moodBefore: '3', moodAfter: '5' };
    for (const [key, value] of Object.entries(expectAna)) {
      assert.equal(await cell('children', ana, key), value, `Ana's ${key}`);
    }
    assert.equal(await cell('children', `data-id="${ids.ben}"`, 'levelsPassed'), '1');
    assert.equal(await cell('children', `data-id="${ids.zoe}"`, 'name'), '=Zoe');
    assert.equal(await cell('matrix', ana, 'level1'), '2 ✓2');
    assert.equal(await cell('matrix', `data-id="${ids.ben}"`, 'level1'), '3 ✓3');
    assert.equal(await cell('matrix', ana, 'level3'), '2');
    const expectLevels = { 1: ['3', '3', '2', '6'], 2: ['2', '1', '1', '2'], 3: ['1', '0', '–', '2'] };
    for (const [level, [tried, passed, toPass, attempts]] of Object.entries(expectLevels)) {
      const row = `data-level="${level}"`;
      assert.equal(await cell('levels', row, 'childrenTried'), tried, `level ${level} tried`);
      assert.equal(await cell('levels', row, 'childrenPassed'), passed, `level ${level} passed`);
      assert.equal(await cell('levels', row, 'attemptsToPass'), toPass, `level ${level} to pass`);
      assert.equal(await cell('levels', row, 'attempts'), attempts, `level ${level} attempts`);
    }

    assert.equal(await cell('schools', 'data-school="CEIP Sol"', 'children'), '3');
    assert.equal(await cell('schools', 'data-school="CEIP Sol"', 'attempts'), '10');

    // A date range narrows the class to the matches begun in it.
    await page.evaluate(() => { document.body.dataset.loaded = 'no'; });
    await page.fill('#from', '2024-03-05');
    await page.waitForSelector('body[data-loaded=yes]');
    assert.equal(await text('#total-matches'), '2');
    assert.equal(await text('#total-attempts'), '5');
    assert.equal(await cell('children', ana, 'attempts'), '0');
    await page.evaluate(() => { document.body.dataset.loaded = 'no'; });
    await page.fill('#from', '');
    await page.waitForSelector('body[data-loaded=yes]');
    assert.equal(await text('#total-attempts'), '10');

    // The table sorts by a column's title, both ways.
    await page.click('#children th[data-key="attempts"]');
    assert.equal(await text('#children tbody tr:first-child td[data-key="name"]'), '=Zoe');
    await page.click('#children th[data-key="attempts"]');
    assert.equal(await text('#children tbody tr:first-child td[data-key="name"]'), 'Ana');

    // The attempts chart: one blue bar per level, as tall as its attempts (6, 2, 2); green bars
    // for the levels won (3, 1).
    const png = await page.locator('#chart-attempts').screenshot();
    const blue = await barsIn(browser, png, [31, 95, 168]);
    assert.equal(blue.length, 3, `blue bars ${JSON.stringify(blue)}`);
    assert.ok(Math.abs(blue[0] / blue[1] - 3) < 0.15 && Math.abs(blue[1] - blue[2]) <= 2, JSON.stringify(blue));
    const green = await barsIn(browser, png, [27, 127, 59]);
    assert.equal(green.length, 2, `green bars ${JSON.stringify(green)}`);
    assert.ok(Math.abs(green[0] / green[1] - 3) < 0.2, JSON.stringify(green));

    // Downloads: the chosen class's records, formula-safe.
    const download = async (id) => {
      const [d] = await Promise.all([page.waitForEvent('download'), page.click(id)]);
      return parseCsv(fs.readFileSync(await d.path(), 'utf8'));
    };
    const levels = await download('#csv-estadistica');
    assert.equal(levels[0][0], 'Id');
    assert.equal(levels.length, 11, 'header and the class\'s ten levels');
    const players = await download('#csv-usuario');
    assert.equal(players.length, 4);
    const nameAt = players[0].indexOf('Nombre');
    assert.deepEqual(players.slice(1).map((r) => r[nameAt]), ['Ana', 'Ben', "'=Zoe"]);

    // Direction marks in a child's name and school stay inside their own text: the class's
    // number still reads after the school, and the cells keep their order.
    const sara = await post(base, '/api/usuario', {
      Publicacion: 'androidMasivo', Nombre: 'Sara\u202e 12', Exp: '51', FechaAlta: '2024-03-01 08:00:00',
      Centro: '\u202eCEIP Luna', ClaseNumero: '3', ClaseLetra: 'C', EdadMeses: '72', Genero: '1',
      NecEsp: '0', UsoProg: '0', UsoDisp: '1', UsoPlat: '0', Otros: 'NA',
    });
    await page.evaluate(() => { document.body.dataset.loaded = 'no'; });
    await page.reload();
    await page.waitForSelector('body[data-loaded=yes]');
    await choose('CEIP Luna: 3 C');
    const layout = await page.evaluate((id) => {
      const row = document.querySelector(`#children tr[data-id="${id}"]`);
      const where = (td, text) => {
        const walk = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
        for (let n = walk.nextNode(); n; n = walk.nextNode()) {
          const at = n.data.indexOf(text);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(n, at);
          range.setEnd(n, at + text.length);
          return range.getBoundingClientRect().left;
        }
        return null;
      };
      const group = row.querySelector('td[data-key="group"]');
      return { cells: [...row.cells].map((td) => td.getBoundingClientRect().left),
        school: where(group, 'Luna'), number: where(group, '3 C') };
    }, sara);
    for (let i = 1; i < layout.cells.length; i++) assert.ok(layout.cells[i] > layout.cells[i - 1], JSON.stringify(layout));
    assert.ok(layout.school !== null && layout.number > layout.school, `class number before the school: ${JSON.stringify(layout)}`);

    // A page of another origin (another port) can neither store a record (a no-cors fetch) nor
    // log the teacher out (a form).
    const elsewhere = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>another site</title>');
    });
    await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
    const other = await context.newPage();
    await other.goto(`http://127.0.0.1:${elsewhere.address().port}/`);
    await other.evaluate(async (target) => {
      // The browser may also refuse it itself; what counts is what the server does with it.
      await fetch(`${target}/api/usuario`, { method: 'POST', mode: 'no-cors',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 'Publicacion=androidMasivo&Nombre=Intruder&Exp=51&FechaAlta=2024-03-01+08%3A00%3A00&Centro=X&ClaseNumero=1&ClaseLetra=A&EdadMeses=72&Genero=1&NecEsp=0&UsoProg=0&UsoDisp=1&UsoPlat=0&Otros=NA' })
        .catch(() => null);
    }, base);
    await Promise.all([other.waitForNavigation(), other.evaluate((target) => {
      const form = document.createElement('form');
      form.method = 'post';
      form.action = `${target}/dashboard/logout`;
      document.body.appendChild(form);
      form.submit();
    }, base)]);
    await other.close();
    elsewhere.close();
    assert.match(started.log(), /POST \/api\/usuario 403/);
    assert.match(started.log(), /POST \/dashboard\/logout 403/);
    const still = await page.evaluate(() => fetch('/dashboard/api/summary').then((r) => r.json()));
    assert.equal(still.totals.children, 5, 'the cross-site post stored nothing, and the session is still open');

    if (shots) {
      fs.mkdirSync(shots, { recursive: true });
      await choose('CEIP Sol: 1 A_I');
      await page.screenshot({ path: path.join(shots, 'dashboard.png'), fullPage: true });
      await page.setViewportSize({ width: 768, height: 1024 });
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(shots, 'dashboard-tablet.png'), fullPage: false });
    }

    // Logging out closes the data routes for this browser too.
    await page.click('#logout');
    await page.waitForURL(`${base}/dashboard/login`);
    const after = await page.evaluate(() => fetch('/dashboard/api/summary').then((r) => r.status));
    assert.equal(after, 401);
    assert.deepEqual(pageErrors, [], 'the page\'s script failed');
    console.log('dashboard in the browser: all checks passed');
  } finally {
    await finish(browser, started, dir);
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
