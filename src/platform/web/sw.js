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

// Pins of pages gone go, then every version no page uses. Nothing goes while a newer worker
// installs: its cache is not known here.
async function cleanup() {
  if (self.registration.installing || self.registration.waiting) return;
  const live = new Set((await self.clients.matchAll({ includeUncontrolled: true, type: 'all' })).map((c) => c.id));
  const pins = await caches.open(PINS);
  const used = new Set([VERSION]);
  for (const request of await pins.keys()) {
    const id = decodeURIComponent(request.url.slice(request.url.lastIndexOf('/') + 1));
    const { version, at } = await (await pins.match(request)).json();
    if (live.has(id) || Date.now() - at < PIN_GRACE_MS) used.add(version);
    else await pins.delete(request);
  }
  for (const name of await caches.keys()) {
    if (name.startsWith(PREFIX) && name !== PINS && !used.has(name.slice(PREFIX.length))) await caches.delete(name);
  }
}

self.addEventListener('install', (event) => {
  // A whole new version is ready: it serves the next start; pages running keep their own.
  event.waitUntil(precache().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(cleanup()));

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
