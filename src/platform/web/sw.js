// The page's service worker: after one visit the game starts without the network.
//
// Each build is one version: the build writes its name and every file's SHA-256 below. Installing
// a version fetches all of its files into a cache of its own and checks every one, so a version
// is either whole or not there. A page is pinned to the version it started with: each file it
// asks for later comes from that version's cache, even after a newer one has arrived, and a new
// version is taken at the page's next start. Old versions go once no page uses them.
'use strict';
const VERSION = '@VERSION@';
const FILES = @FILES@;
const PREFIX = 'zorvik-';
const CACHE = PREFIX + VERSION;
const PINS = PREFIX + 'pins';  // which page started with which version
const OUTBOX = PREFIX + 'outbox';  // records a hidden or closed page left to send
const PAGE = 'index.html';
// A pin without a live page is kept this long: the page of a new start does not exist yet.
const PIN_GRACE_MS = 60000;

const scope = () => new URL(self.registration.scope);
const urlOf = (name) => new URL(name, scope()).href;
// The name of a file of the page, relative to where the page lives; null for anything else.
function nameOf(url) {
  const u = new URL(url);
  const base = scope();
  if (u.origin !== base.origin || !u.pathname.startsWith(base.pathname)) return null;
  return u.pathname.slice(base.pathname.length);
}

async function sha256(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Every file of this version, checked against its sum; one wrong or missing file fails the
// install, and the version in use stays.
async function precache() {
  const cache = await caches.open(CACHE);
  await Promise.all(Object.entries(FILES).map(async ([name, sum]) => {
    if (await cache.match(urlOf(name))) return;
    const response = await fetch(new Request(urlOf(name), { cache: 'no-cache' }));
    if (!response.ok) throw new Error(`${name}: ${response.status}`);
    const got = await sha256(await response.clone().arrayBuffer());
    if (got !== sum) throw new Error(`${name} is not the file of version ${VERSION}`);
    await cache.put(urlOf(name), response);
  }));
  // A cache dropped meanwhile by an older worker's clean-up leaves the version unfinished.
  if (!(await caches.keys()).includes(CACHE)) throw new Error(`version ${VERSION} was dropped while it was fetched`);
}

async function pin(clientId, version) {
  const pins = await caches.open(PINS);
  await pins.put(urlOf(`.pins/${encodeURIComponent(clientId)}`),
    new Response(JSON.stringify({ version, at: Date.now() })));
}

async function pinned(clientId) {
  if (!clientId) return null;
  const hit = await (await caches.open(PINS)).match(urlOf(`.pins/${encodeURIComponent(clientId)}`));
  return hit ? (await hit.json()).version : null;
}

// Records a hidden or closed page handed over (web/offline.js): each a form post with its
// Idempotency-Key, so one the page or this worker sends twice is stored once. Sent at once and,
// while any fails to get a reply, again when the browser fires Background Sync. A page shown
// again hands over an empty list: its own outbox sends them.
async function keptRecords() {
  const hit = await (await caches.open(OUTBOX)).match(urlOf('.outbox'));
  return hit ? hit.json() : [];
}

async function keepRecords(list) {
  await (await caches.open(OUTBOX)).put(urlOf('.outbox'), new Response(JSON.stringify(list)));
}

async function sendRecords() {
  const done = new Set();
  let failed = 0;
  for (const r of await keptRecords()) {
    try {
      const reply = await fetch(r.url, { method: 'POST', headers: r.headers, body: r.body, credentials: 'same-origin' });
      // A refusal is the page's outbox's to keep aside; only a busy server is asked again.
      if (reply.status < 500) done.add(r.headers['Idempotency-Key']); else failed++;
    } catch (e) {
      failed++;
    }
  }
  // A page may have handed over a newer list meanwhile: it stays, but for what has arrived.
  await keepRecords((await keptRecords()).filter((r) => !done.has(r.headers['Idempotency-Key'])));
  if (failed) throw new Error(`${failed} records wait for the server`);
}

self.addEventListener('message', (event) => {
  const data = event.data;
  if (!data || data.type !== 'zorvik-outbox' || !Array.isArray(data.requests)) return;
  event.waitUntil((async () => {
    await keepRecords(data.requests);
    if (!data.requests.length) return;
    if (self.registration.sync) await self.registration.sync.register(OUTBOX).catch(() => {});
    await sendRecords().catch(() => {});
  })());
});

self.addEventListener('sync', (event) => {
  if (event.tag === OUTBOX) event.waitUntil(sendRecords());
});

// The versions that have served pages, oldest first: only the newest cleans up, and only these,
// so a version still installing (or a newer one that an older worker never heard of) is safe.
async function versions() {
  const hit = await (await caches.open(PINS)).match(urlOf('.versions'));
  return hit ? hit.json() : [];
}

async function keepVersions(list) {
  await (await caches.open(PINS)).put(urlOf('.versions'), new Response(JSON.stringify(list)));
}

// Pins of pages gone go, then every older version no page uses.
async function cleanup() {
  const history = await versions();
  if (history[history.length - 1] !== VERSION) return;
  const live = new Set((await self.clients.matchAll({ includeUncontrolled: true, type: 'all' })).map((c) => c.id));
  const pins = await caches.open(PINS);
  const used = new Set([VERSION]);
  for (const request of await pins.keys()) {
    if (!request.url.includes('/.pins/')) continue;
    const id = decodeURIComponent(request.url.slice(request.url.lastIndexOf('/') + 1));
    const { version, at } = await (await pins.match(request)).json();
    if (live.has(id) || Date.now() - at < PIN_GRACE_MS) used.add(version);
    else await pins.delete(request);
  }
  const dropped = history.filter((v) => !used.has(v));
  for (const v of dropped) await caches.delete(PREFIX + v);
  if (dropped.length) await keepVersions((await versions()).filter((v) => !dropped.includes(v)));
}

self.addEventListener('install', (event) => {
  // A whole new version is ready: it serves the next start; pages running keep their own. One
  // that could not be made whole leaves nothing behind.
  event.waitUntil(precache().then(() => self.skipWaiting(), async (e) => {
    await caches.delete(CACHE);
    throw e;
  }));
});

self.addEventListener('activate', (event) => event.waitUntil((async () => {
  await keepVersions((await versions()).filter((v) => v !== VERSION).concat([VERSION]));
  await cleanup();
})()));

// A file from the given version's cache, else from the network.
async function serve(version, name, request) {
  const cache = await caches.open(PREFIX + version);
  return (await cache.match(urlOf(name))) || fetch(request);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const name = nameOf(request.url);
  if (name === null || name.startsWith('api/')) return;
  if (request.mode === 'navigate') {
    // Only the game's own page; the server's other pages are the network's.
    if (name !== '' && name !== PAGE) return;
    const pinning = event.resultingClientId ? pin(event.resultingClientId, VERSION) : Promise.resolve();
    event.respondWith(pinning.then(() => serve(VERSION, PAGE, request)));
    event.waitUntil(pinning.then(cleanup));
    return;
  }
  event.respondWith((async () => {
    const version = await pinned(event.clientId);
    if (version) return serve(version, name, request);
    return FILES[name] ? serve(VERSION, name, request) : fetch(request);
  })());
});
