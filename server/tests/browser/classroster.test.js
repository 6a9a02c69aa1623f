// The class roster in a real browser: the research server on a fresh database, a teacher logs
// in and makes a class of 25 through the page (each child with a picture, a picture offered only
// while free), reads the class code and its QR code, and makes a new code. A device then uses the
// code: it sees the class's pictures, nicknames and numbers and nothing else, its changes merge,
// and the old code is refused. Without the login no roster route gives anything.
//
// node classroster.test.js SERVER_BINARY [SCREENSHOT_DIR]
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, launchBrowser, logIn, finish } = require('./teacher_page');
const CHILDREN = 25;

// Polls the page from here: the page's policy allows no evaluated script of the test's own.
async function until(what, check) {
  for (let i = 0; i < 200; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// A device of the class: the code in its header, never in the address.
async function device(base, code, changes, key) {
  const init = { headers: { 'X-Zorvik-Class': code } };
  if (changes) {
    init.method = 'POST';
    init.headers['Content-Type'] = 'application/x-www-form-urlencoded';
    init.headers['Idempotency-Key'] = key;
    const body = new URLSearchParams();
    for (const c of changes) body.append('change', new URLSearchParams(c).toString());
    init.body = body.toString();
  }
  const r = await fetch(`${base}/api/clase`, init);
  return { status: r.status, text: await r.text() };
}

async function checkClosed(base) {
  const routes = [['GET', '/dashboard/classes.js'], ['GET', '/dashboard/api/classes'],
    ['POST', '/dashboard/api/classes'], ['POST', '/dashboard/api/classes/1/children'],
    ['POST', '/dashboard/api/classes/1/code'], ['GET', '/dashboard/pictures/fox.svg'],
    ['GET', '/dashboard/api/qr.svg?text=x']];
  for (const [method, route] of routes) {
    const r = await fetch(base + route, { method, redirect: 'manual',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: method === 'POST' ? 'school=X&classNumber=1&classLetter=A&stage=1' : undefined });
    const body = await r.text();
    assert.equal(r.status, 401, `${method} ${route} answered ${r.status}`);
    for (const data of ['Luna', 'Child', 'code', '<svg']) {
      assert.ok(!body.includes(data), `${route} shows ${data} without a login`);
    }
  }
}

async function main() {
  const binary = process.argv[2];
  const shots = process.argv[3];
  assert.ok(binary, 'usage: node classroster.test.js SERVER_BINARY [SCREENSHOT_DIR]');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zvroster-'));
  const started = await startServer(binary, dir);
  const { server, base, log } = started;
  process.once('exit', () => server.kill('SIGKILL'));
  let browser;
  try {
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(e.message));
    page.on('dialog', (d) => d.accept());

    await page.goto(`${base}/dashboard`);
    await logIn(page, base);
    await page.waitForSelector('body[data-roster=yes]');
    assert.ok(await page.isHidden('#roster-detail'), 'no class yet');

    // The class, as the registration form has it.
    await page.fill('#nc-school', 'CEIP Luna');
    await page.fill('#nc-number', '3');
    await page.fill('#nc-letter', 'C');
    await page.selectOption('#nc-stage', '2');
    await page.click('#nc-make');
    await page.waitForSelector('#roster-detail:not([hidden])');
    const pictures = await page.$$eval('#picture-choice input', (xs) => xs.map((x) => x.value));
    assert.ok(pictures.length >= 25, `${pictures.length} pictures offered`);

    // 25 children, each choosing the third picture still offered (so not simply the first ones).
    const chosen = [];
    for (let i = 0; i < CHILDREN; i++) {
      await page.fill('#child-nickname', `Child ${i + 1}`);
      await page.fill('#child-age', String(4 + (i % 5)));
      await page.check(i % 2 ? '#child-boy' : '#child-girl');
      const offered = await page.$$eval('#picture-choice input', (xs) => xs.map((x) => x.value));
      assert.equal(offered.length, pictures.length - i, 'one picture fewer for every child');
      const picture = offered[Math.min(2, offered.length - 1)];
      assert.ok(!chosen.includes(picture), `${picture} offered again`);
      chosen.push(picture);
      await page.click(`#picture-choice label[title="${picture}"]`);
      await page.click('#child-add');
      await until(`child ${i + 1}`, async () => (await page.$$('#roster-children tbody tr')).length === i + 1);
    }
    const rows = await page.$$eval('#roster-children tbody tr', (trs) => trs.map((tr) => ({
      picture: tr.dataset.picture, cells: [...tr.cells].map((td) => td.textContent) })));
    assert.deepEqual(rows.map((r) => r.picture), chosen);
    assert.deepEqual(rows.map((r) => r.cells[1]), chosen.map((_, i) => `Child ${i + 1}`));
    assert.equal(rows[1].cells[3], 'boy');
    assert.equal(rows[2].cells[2], '6');
    const numbers = rows.map((r) => Number(r.cells[4]));
    assert.equal(new Set(numbers).size, CHILDREN);
    assert.ok(numbers.every((n) => n >= 100), JSON.stringify(numbers));

    // The code, its address and its QR code.
    const code = (await page.textContent('#class-code')).trim();
    assert.match(code, /^[ACDEFGHJKMNPQRTUVWXY34679]{6}$/);
    assert.equal((await page.textContent('#class-link')).trim(), `${base}/?class=${code}`);
    const qr = await page.$eval('#class-qr', (img) => img.complete && img.naturalWidth > 0);
    assert.ok(qr, 'the QR code is shown');
    if (shots) {
      fs.mkdirSync(shots, { recursive: true });
      await page.locator('#roster').screenshot({ path: path.join(shots, 'class-roster.png') });
    }

    // Each child registered once, with the class's school and letter.
    const csv = await page.evaluate(() => fetch('/dashboard/export/usuario.csv').then((r) => r.text()));
    const lines = csv.trim().split('\r\n');
    assert.equal(lines.length, CHILDREN + 1, csv);
    assert.ok(lines.slice(1).every((l) => l.includes(',CEIP Luna,3,C_P,')), lines[1]);

    // A device with the code: the class's pictures, nicknames and numbers, nothing else.
    const got = await device(base, code.toLowerCase());
    assert.equal(got.status, 200, got.text);
    const cls = JSON.parse(got.text);
    assert.deepEqual(cls.children.map((c) => c.picture), chosen);
    assert.deepEqual(cls.children.map((c) => c.player), numbers);
    assert.deepEqual(Object.keys(cls.children[0]).sort(), ['nickname', 'picture', 'player', 'points', 'purchases']);
    for (const hidden of ['age', 'gender', 'Luna', 'C_P', code]) assert.ok(!got.text.includes(hidden), hidden);

    // Two devices' changes for one child: points add up, one purchase once.
    const p = String(numbers[0]);
    assert.equal((await device(base, code, [{ player: p, points: '40' }, { player: p, kind: 'colour', item: '2', price: '30' }], 'tablet-1:1')).status, 200);
    assert.equal((await device(base, code, [{ player: p, points: '10' }, { player: p, kind: 'colour', item: '2', price: '30' }], 'tablet-2:1')).status, 200);
    const again = await device(base, code, [{ player: p, points: '10' }], 'tablet-2:1');
    const first = JSON.parse(again.text).children[0];
    assert.equal(first.points, 20, again.text);
    assert.deepEqual(first.purchases, [{ kind: 'colour', item: 2 }]);
    await page.reload();
    await page.waitForSelector('body[data-roster=yes]');
    await page.waitForSelector('#roster-detail:not([hidden])');
    assert.equal(await page.textContent('#roster-children tbody tr:first-child td:nth-child(6)'), '20');
    assert.equal(await page.textContent('#roster-children tbody tr:first-child td:nth-child(7)'), '1');

    // A new code: the old one stops working at once.
    await page.click('#new-code');
    await until('a new code', async () => (await page.textContent('#class-code')).trim() !== code);
    const fresh = (await page.textContent('#class-code')).trim();
    assert.notEqual(fresh, code);
    assert.equal((await device(base, code)).status, 404);
    assert.equal((await device(base, code, [{ player: p, points: '5' }], 'tablet-1:2')).status, 404);
    assert.equal((await device(base, fresh)).status, 200);

    // The page refuses a picture already taken, and says so.
    const taken = await page.evaluate(async ([id, picture]) => {
      const r = await fetch(`/dashboard/api/classes/${id}/children`, { method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ nickname: 'Twin', age: '5', gender: '1', picture }).toString() });
      return r.status;
    }, [await page.$eval('#roster-class', (s) => s.value), chosen[0]]);
    assert.equal(taken, 409);

    await checkClosed(base);
    // The codes travel in a header: the server's log, which names every path, holds none.
    for (const c of [code, fresh]) assert.ok(!log().includes(c), 'a class code in the log');
    assert.deepEqual(pageErrors, [], 'the page\'s script failed');
    console.log('class roster in the browser: all checks passed');
  } finally {
    await finish(browser, started, dir);
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
