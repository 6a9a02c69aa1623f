// The browser game as a classroom uses it, in Debian's headless chromium against the real
// research server, which this script starts, stops and starts again on one loopback port:
//   1. a first visit, a second load that takes nothing from the network but the service
//      worker's version check, then with the server stopped a reload that plays a level;
//      the records arrive once the server is back;
//   2. two tabs of one profile: the second shows that the game is open elsewhere, takes it
//      over, and each tab adds a child and plays offline; every child stays in the roster;
//   3. a tab hidden while records wait sends them once shown; one closed sends them as it goes;
//   4. IndexedDB refusing writes: nothing counts kept or is sent until it takes them again;
//   5. a new build on the server: the page that runs keeps its own, the next start takes it;
//   6. a journal an older page kept as a whole file: read, moved into the store, sent.
//
//   node web_classroom.js SERVER_BINARY SITE WORKDIR
// writes WORKDIR/classroom.json (what was seen) and WORKDIR/db-*.db (each part's records);
// exits non-zero with a reason on failure.
'use strict';
const { chromium } = require('playwright-core');
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const play = require('./web_play');

const [serverBinary, site, workDir] = process.argv.slice(2);
const root = path.join(__dirname, '..', '..');
const { fail, state, waitFor, waitScene, frames, texts, Finger } = play;

const servers = [];
const contexts = [];

// The research server on one loopback port: the page's origin, so it must come back on it.
class ResearchServer {
  constructor(db, log, folder = site) {
    this.folder = folder;
    this.db = db;
    this.log = log;
    this.port = 0;
    this.child = null;
    servers.push(this);
  }

  async start() {
    const out = [];
    this.child = spawn(serverBinary, ['serve', '--db', this.db, '--port', String(this.port), '--web', this.folder],
      { stdio: ['ignore', 'pipe', fs.openSync(this.log, 'a')] });
    this.child.stdout.on('data', (d) => out.push(d.toString()));
    this.child.on('error', (e) => out.push(`(${e.message})`));
    const end = Date.now() + 10000;
    while (Date.now() < end) {
      const m = /listening on .*:(\d+)/.exec(out.join(''));
      if (m) { this.port = Number(m[1]); return; }
      if (this.child.exitCode !== null) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    fail('the research server did not start: ' + fs.readFileSync(this.log, 'utf8').slice(-400));
  }

  async stop() {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    const gone = new Promise((r) => child.on('exit', r));
    child.kill('SIGTERM');
    await gone;
  }

  url() { return `http://127.0.0.1:${this.port}/`; }
  // The request lines of the log: "METHOD PATH STATUS".
  requests() {
    return fs.readFileSync(this.log, 'utf8').split('\n').map((l) => /(GET|POST|HEAD) (\S+) (\d{3})/.exec(l))
      .filter(Boolean).map((m) => `${m[1]} ${m[2]} ${m[3]}`);
  }
}

async function newTab(context) {
  const page = await context.newPage();
  page.errors = play.watchPage(page);
  page.finger = new Finger(page, await context.newCDPSession(page));
  return page;
}

// The service worker has the whole version in its cache.
async function offlineReady(page) {
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    const worker = registration.active;
    if (worker.state !== 'activated') await new Promise((r) => worker.addEventListener('statechange', () => worker.state === 'activated' && r()));
  });
}

const waitingRecords = async (page) => (await state(page)).parametros.registrosPendientes;
async function outboxEmpty(page, timeoutMs) {
  await waitFor(page, 'the outbox to empty', (s) => s.parametros && s.parametros.registrosPendientes === 0 &&
    s.parametros.eventosPendientes === 0, timeoutMs);
}

// One browser profile on the disk, as a school's device has (an incognito one cannot install).
async function profile(name) {
  const context = await chromium.launchPersistentContext(path.join(workDir, name), {
    ...play.launchOptions(),
    viewport: { width: 1280, height: 800 },
    hasTouch: true,
  });
  contexts.push(context);
  return context;
}

async function offlineStart(result) {
  const server = new ResearchServer(path.join(workDir, 'db-offline.db'), path.join(workDir, 'server-offline.log'));
  await server.start();
  const context = await profile('profile-offline');
  const page = await newTab(context);
  const address = server.url() + '?seed=7&size=1280x800';
  await page.goto(address);
  await waitScene(page, 'escena_start', 30000);
  await offlineReady(page);
  const cdp = await context.newCDPSession(page);
  result.installabilityErrors = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors;

  // The second load: the page and every file come from the worker's cache.
  const before = server.requests().length;
  await page.reload();
  await waitScene(page, 'escena_start', 30000);
  await frames(page, 30);
  await page.waitForTimeout(1000);
  result.secondLoad = server.requests().slice(before).filter((r) => !/ \/api\//.test(r));

  // The server goes away; the page starts without it and a child plays.
  await server.stop();
  await page.reload();
  await play.newChildPlaysLevel1(page, page.finger, 'Nerea');
  result.waitingOffline = await waitingRecords(page);
  await server.start();
  await outboxEmpty(page, 120000);
  await page.waitForTimeout(500);
  result.offlineErrors = page.errors;
  await context.close();
  await server.stop();
}

// Two tabs of one profile, the server away: each tab in turn adds a child and plays.
async function twoTabs(result) {
  const server = new ResearchServer(path.join(workDir, 'db-tabs.db'), path.join(workDir, 'server-tabs.log'));
  await server.start();
  const context = await profile('profile-tabs');
  const address = server.url() + '?seed=7&size=1280x800';
  const a = await newTab(context);
  await a.goto(address);
  await waitScene(a, 'escena_start', 30000);
  await offlineReady(a);
  const b = await newTab(context);
  await b.goto(address);
  await b.waitForSelector('#zorvik-elsewhere', { state: 'visible', timeout: 20000 });
  result.secondTabStarted = await b.evaluate(() => !!Module.calledRun);
  await b.screenshot({ path: path.join(workDir, 'elsewhere.png') });

  await server.stop();
  // A tab in the background draws no frames: the one played is brought to the front.
  await a.bringToFront();
  result.rosterInA = await play.newChildPlaysLevel1(a, a.finger, 'Ana');
  // The second tab takes the game; the first stops and shows the picture.
  await b.bringToFront();
  await b.locator('#zorvik-here').tap();
  await a.waitForSelector('#zorvik-elsewhere', { state: 'visible', timeout: 20000 });
  result.rosterInB = await play.newChildPlaysLevel1(b, b.finger, 'Leo');
  // And back to the first, which starts afresh from what the second kept.
  await a.bringToFront();
  await a.locator('#zorvik-here').tap();
  await b.waitForSelector('#zorvik-elsewhere', { state: 'visible', timeout: 20000 });
  await waitScene(a, 'escena_start', 30000);
  await frames(a, 20);
  await a.finger.tap('boton_play');
  await waitScene(a, 'escena_login');
  await frames(a, 10);
  result.rosterAfter = texts(await state(a));
  result.waitingOffline = await waitingRecords(a);
  await server.start();
  await outboxEmpty(a, 120000);
  await a.waitForTimeout(500);
  result.tabErrors = a.errors.concat(b.errors);
  await context.close();
  await server.stop();
}

// Headless chromium shows every page: a tab switched away from is told so as a browser tells
// it (visibilityState and its event).
async function setVisibility(page, state) {
  await page.evaluate((state) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
}

// A hidden tab (whose frames the browser stops) sends its records as soon as it is shown again,
// whatever pause its failed tries had reached. Closed while records wait, it sends them as it goes.
async function hiddenAndClosed(result) {
  const server = new ResearchServer(path.join(workDir, 'db-hidden.db'), path.join(workDir, 'server-hidden.log'));
  await server.start();
  const context = await profile('profile-hidden');
  const g = await newTab(context);
  await g.goto(server.url() + '?seed=7&size=1280x800');
  await play.newChildPlaysLevel1(g, g.finger, 'Nerea');
  await outboxEmpty(g, 30000);

  await server.stop();
  await play.playLevel1(g, g.finger);
  result.waitingOffline = await waitingRecords(g);
  // The adult sees that records wait, and how many.
  await g.waitForSelector('#zorvik-waiting', { state: 'visible', timeout: 10000 });
  result.noticeShowsTheCount = await g.waitForFunction(() =>
    document.getElementById('zorvik-waiting-count').textContent === String(Module._zorvik_records_waiting()),
  null, { timeout: 5000 }).then(() => true, () => false);
  await g.screenshot({ path: path.join(workDir, 'waiting.png') });
  await setVisibility(g, 'hidden');
  await server.start();
  await setVisibility(g, 'visible');
  const shown = Date.now();
  await outboxEmpty(g, 60000);
  result.sentAfterShownMs = Date.now() - shown;
  await g.waitForSelector('#zorvik-waiting', { state: 'hidden', timeout: 5000 });

  await server.stop();
  await play.playLevel1(g, g.finger);
  await server.start();
  result.waitingAtClose = await waitingRecords(g);
  await g.close();
  await new Promise((r) => setTimeout(r, 3000));
  result.hiddenErrors = g.errors;
  await context.close();
  await server.stop();
}

// IndexedDB refuses every write (the browser's quota for the page is cut to nothing): the
// records are not counted kept, so none is sent though the server is up; once the browser
// takes writes again they are kept, then sent, each once, and the child is in the roster.
async function storageRefused(result) {
  const server = new ResearchServer(path.join(workDir, 'db-full.db'), path.join(workDir, 'server-full.log'));
  await server.start();
  const context = await profile('profile-full');
  const g = await newTab(context);
  await g.goto(server.url() + '?seed=7&size=1280x800');
  await waitScene(g, 'escena_start', 30000);
  const cdp = await context.newCDPSession(g);
  const origin = server.url().replace(/\/$/, '');
  await cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: 1 });
  await play.newChildPlaysLevel1(g, g.finger, 'Nerea');
  await g.waitForTimeout(2000);
  result.waitingWhileRefused = await waitingRecords(g);
  result.sentWhileRefused = server.requests().filter((r) => /^POST \/api\/(usuario|partida|estadistica)/.test(r)).length;
  await cdp.send('Storage.overrideQuotaForOrigin', { origin });
  await outboxEmpty(g, 60000);
  await g.waitForFunction(() => !Module.zorvikPersistPending(), null, { timeout: 30000 });
  await g.reload();
  await waitScene(g, 'escena_start', 30000);
  await frames(g, 20);
  await g.finger.tap('boton_play');
  await waitScene(g, 'escena_login');
  await frames(g, 10);
  result.rosterAfter = texts(await state(g));
  result.fullErrors = g.errors;
  await context.close();
  await server.stop();
}

// A new build on the server: the page that runs keeps its own version, the next start takes the
// whole new one once the worker has it all.
async function newVersion(result) {
  const copy = path.join(workDir, 'site-update');
  fs.cpSync(site, copy, { recursive: true });
  for (const f of fs.readdirSync(copy)) if (f.endsWith('.gz')) fs.rmSync(path.join(copy, f));
  const server = new ResearchServer(path.join(workDir, 'db-update.db'), path.join(workDir, 'server-update.log'), copy);
  await server.start();
  const context = await profile('profile-update');
  const g = await newTab(context);
  await g.goto(server.url() + '?seed=7&size=1280x800');
  await waitScene(g, 'escena_start', 30000);
  await offlineReady(g);
  const versionOf = () => /const VERSION = '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(copy, 'sw.js'), 'utf8'))[1];
  const first = versionOf();
  // The second build: another page (a mark at its end) and its worker.
  fs.appendFileSync(path.join(copy, 'index.html'), '<!-- the second build -->\n');
  execFileSync('cmake', [`-DSITE=${copy}`, `-DTEMPLATE=${path.join(root, 'src/platform/web/sw.js')}`, '-P',
    path.join(root, 'cmake/web-precache.cmake')]);
  const second = versionOf();
  const marked = () => g.evaluate(() => new XMLSerializer().serializeToString(document).includes('the second build'));
  // This start is served by the worker the page has: the first build, whole.
  await g.reload();
  await waitScene(g, 'escena_start', 30000);
  result.reloadMarked = await marked();
  // The new worker has the whole second build once its cache is there and it has taken over.
  const installed = () => g.evaluate(async (name) => (await caches.keys()).includes(name) &&
    !(await navigator.serviceWorker.getRegistration()).installing, 'zorvik-' + second);
  for (let i = 0; i < 300 && !(await installed()); i++) await g.waitForTimeout(100);
  // The page that runs still gets its own build's files, though the new worker serves it.
  result.runningPageGetsItsOwn = await g.evaluate(() => fetch('index.html').then((r) => r.text()).then((t) => !t.includes('the second build')));
  await g.reload();
  await waitScene(g, 'escena_start', 30000);
  result.nextStartMarked = await marked();
  result.versionsKept = await g.evaluate(() => caches.keys());
  result.first = first;
  result.second = second;
  result.updateErrors = g.errors;
  await context.close();
  await server.stop();
}

// A profile an older page kept, whose journal was a whole file among IDBFS's: records waiting
// in it are read at the next start, moved into the journal store, and sent, each once.
async function olderJournal(result) {
  const server = new ResearchServer(path.join(workDir, 'db-older.db'), path.join(workDir, 'server-older.log'));
  await server.start();
  const context = await profile('profile-older');
  const g = await newTab(context);
  await g.goto(server.url() + '?seed=7&size=1280x800');
  await waitScene(g, 'escena_start', 30000);
  // The worker has the whole version before the server goes: the reloads below are offline.
  await offlineReady(g);
  await server.stop();
  await play.newChildPlaysLevel1(g, g.finger, 'Nerea');
  result.waiting = await waitingRecords(g);
  // The game stops writing; its journal goes from the store into a file of IDBFS's, as an
  // older page kept it.
  result.moved = await g.evaluate(async () => {
    Module.pauseMainLoop();
    Module.zorvikStopWriting();
    const open = (name) => new Promise((ok, bad) => { const r = indexedDB.open(name); r.onsuccess = () => ok(r.result); r.onerror = bad; });
    const done = (tx) => new Promise((ok, bad) => { tx.oncomplete = ok; tx.onabort = bad; });
    const ask = (r) => new Promise((ok, bad) => { r.onsuccess = () => ok(r.result); r.onerror = bad; });
    const journal = await open('zorvik-journal');
    let tx = journal.transaction('journal', 'readwrite');
    const keys = await ask(tx.objectStore('journal').getAllKeys());
    const values = await ask(tx.objectStore('journal').getAll());
    tx.objectStore('journal').clear();
    await done(tx);
    const file = keys[0][0];
    const idbfs = await open('/libsdl');
    tx = idbfs.transaction('FILE_DATA', 'readwrite');
    const store = tx.objectStore('FILE_DATA');
    const roster = await ask(store.get(file.replace(/[^/]*$/, 'ZorvikData.dat')));
    store.put({ timestamp: new Date(), mode: roster.mode, contents: new TextEncoder().encode(values.join('')) }, file);
    await done(tx);
    return { file, lines: values.join('').split('\n').length - 1 };
  });
  await g.reload();
  await waitScene(g, 'escena_start', 30000);
  result.waitingAfter = await waitingRecords(g);
  // Tries fail meanwhile and are noted in the store; the start after still finds every record.
  await g.waitForTimeout(3000);
  await g.reload();
  await waitScene(g, 'escena_start', 30000);
  result.waitingAtTheStartAfter = await waitingRecords(g);
  await server.start();
  await outboxEmpty(g, 60000);
  await g.waitForTimeout(1000);
  // The journal is the store's now: IDBFS no longer holds it.
  result.idbfsStillHasIt = await g.evaluate(async (file) => {
    const db = await new Promise((ok) => { const r = indexedDB.open('/libsdl'); r.onsuccess = () => ok(r.result); });
    return new Promise((ok) => { const r = db.transaction('FILE_DATA').objectStore('FILE_DATA').get(file); r.onsuccess = () => ok(!!r.result); });
  }, result.moved.file);
  result.olderErrors = g.errors;
  await context.close();
  await server.stop();
}

(async () => {
  const result = {};
  try {
    await offlineStart(result.offline = {});
    await twoTabs(result.tabs = {});
    await hiddenAndClosed(result.hidden = {});
    await storageRefused(result.full = {});
    await newVersion(result.update = {});
    await olderJournal(result.older = {});
  } catch (e) {
    result.error = e.stack || e.message;
  } finally {
    fs.writeFileSync(path.join(workDir, 'classroom.json'), JSON.stringify(result, null, 2));
    for (const c of contexts) await c.close().catch(() => {});
    for (const s of servers) await s.stop();
  }
  if (result.error) {
    console.error('classroom: ' + result.error);
    process.exit(1);
  }
})();
