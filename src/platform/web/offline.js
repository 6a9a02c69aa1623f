// The page keeps working without the network: once the page has loaded, its service worker
// (sw.js, written for each build) is registered, and the next start needs no server. Each start
// asks the server whether the worker changed (the version check; a new build is installed
// beside the one in use and taken at the start after).
(function () {
  if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return;
  function register() {
    navigator.serviceWorker.register('sw.js').then(function (registration) {
      registration.update().catch(function () {});  // no server now: the next start asks again
    }, function (e) {
      console.warn('zorvik: the page cannot be kept for offline starts: ' + e);
    });
  }
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register);
})();

// Records the outbox still holds when the page is hidden or closed (a private window that is
// shut loses them otherwise): each that has every number it needs goes at once with
// keepalive, which the browser delivers after the page is gone, keeping its Idempotency-Key, so
// a record the outbox sends again later is stored once. The list goes to the service worker
// too, which sends it where the browser lets it (Background Sync). When the page is shown again
// or the network comes back, the outbox tries at once. While records wait, a small notice (a
// cloud, an arrow and the count) tells the adult; it never takes a touch.
(function () {
  if (typeof window === 'undefined') return;
  var KEEPALIVE_BYTES = 60000;  // what a browser lets a closing page keep in flight (64 KB)
  var NOTICE_AFTER_MS = 3000;   // records that leave at once need no notice
  var sent = {};                // keys sent since the page was last hidden
  var notice = null, waitingSince = 0;

  function running() { return Module.calledRun && Module._zorvik_parting_requests && !Module.zorvikHandedOver; }

  function parting() {
    try { return JSON.parse(UTF8ToString(Module._zorvik_parting_requests())); } catch (e) { return []; }
  }

  function worker(message) {
    var sw = navigator.serviceWorker && navigator.serviceWorker.controller;
    if (sw) sw.postMessage(message);
  }

  function leaving() {
    if (!running()) return;
    var list = parting(), budget = KEEPALIVE_BYTES;
    list.forEach(function (r) {
      var key = r.headers['Idempotency-Key'];
      if (sent[key] || r.body.length > budget) return;
      sent[key] = true;
      budget -= r.body.length;
      fetch(r.url, { method: 'POST', headers: r.headers, body: r.body, keepalive: true, credentials: 'same-origin' })
        .catch(function () {});
    });
    worker({ type: 'zorvik-outbox', requests: list });
  }

  function back() {
    sent = {};
    if (!running()) return;
    worker({ type: 'zorvik-outbox', requests: [] });  // the page's own outbox sends them now
    Module._zorvik_wake();
  }

  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') leaving(); else back();
  });
  window.addEventListener('pagehide', leaving);
  document.addEventListener('freeze', leaving);
  document.addEventListener('resume', back);
  window.addEventListener('online', back);

  function spanish() { return /^es\b/i.test(navigator.language || '') || /[?&]lang=es\b/.test(location.search); }

  function show(count) {
    if (!notice) {
      notice = document.createElement('div');
      notice.id = 'zorvik-waiting';
      notice.setAttribute('role', 'status');
      // At the left edge, half-way down: no screen of the game has a button there.
      notice.style.cssText = 'position:fixed;left:6px;top:50%;transform:translateY(-50%);display:none;' +
        'flex-direction:column;align-items:center;gap:2px;padding:8px 6px;border-radius:18px;' +
        'background:rgba(29,43,31,0.72);color:#ffffff;font:bold 20px sans-serif;pointer-events:none;z-index:5';
      // A cloud with an arrow going up to it: records on their way.
      notice.innerHTML = '<svg viewBox="0 0 64 44" width="48" height="33" aria-hidden="true">' +
        '<path d="M16 30 A10 10 0 0 1 18 10 A13 13 0 0 1 42 8 A11 11 0 0 1 50 30 Z" fill="#ffffff"/>' +
        '<path d="M32 42 L32 20 M24 27 L32 19 L40 27" fill="none" stroke="#f7c948" stroke-width="5" ' +
        'stroke-linecap="round" stroke-linejoin="round"/></svg><span id="zorvik-waiting-count"></span>';
      document.body.appendChild(notice);
    }
    notice.querySelector('#zorvik-waiting-count').textContent = String(count);
    var words = spanish() ? count + ' registros esperan para enviarse' : count + ' records wait to be sent';
    notice.setAttribute('aria-label', words);
    notice.title = words;
    notice.style.display = 'flex';
  }

  setInterval(function () {
    var count = running() ? Module._zorvik_records_waiting() : 0;
    if (count <= 0) {
      waitingSince = 0;
      if (notice) notice.style.display = 'none';
      return;
    }
    if (!waitingSince) waitingSince = Date.now();
    if (Date.now() - waitingSince >= NOTICE_AFTER_MS) show(count);
  }, 1000);
})();
