// One game per browser profile. The tab that runs the game holds a Web Lock for as long as it
// does; the data folder is read only once the lock is held (pre.js), so two tabs never each
// copy their own folder over the other's. A second tab shows a picture of the game open in
// another window and a big button that brings it here: it asks the holder (BroadcastChannel)
// to hand over; the holder stops its game, lets every write reach IndexedDB, never writes
// again, releases the lock and shows the same picture. Browsers without Web Locks run as before.
(function () {
  if (typeof navigator === 'undefined' || !navigator.locks) return;
  var LOCK = 'zorvik-game';
  var TAKE = 'zorvik-take';  // set across the reload of a tab that takes the game back
  var SETTLE_MS = 10000;     // longest wait for the last writes before handing over anyway
  var RELOAD_TRIES = 4, RETRY_MS = 250, WATCH_MS = 2000;
  var channel = typeof BroadcastChannel !== 'undefined' ? new BroadcastChannel(LOCK) : null;
  var release = null;        // ends the lock while this tab holds it
  var owner = [];            // what waits for this tab to hold the game
  var ran = false;           // this tab's program has run (a stopped one cannot start again)
  var asked = false;         // this tab has asked the holder to hand over
  var picture = null;

  function spanish() { return /^es\b/i.test(navigator.language || '') || /[?&]lang=es\b/.test(location.search); }

  function showElsewhere(on) {
    if (!picture) {
      picture = document.createElement('div');
      picture.id = 'zorvik-elsewhere';
      picture.setAttribute('role', 'dialog');
      picture.style.cssText = 'position:fixed;inset:0;display:none;flex-direction:column;align-items:center;' +
        'justify-content:center;gap:4vmin;background:#1d2b1f;color:#f7c948;font:bold 4vmin sans-serif;' +
        'text-align:center;z-index:10;touch-action:manipulation';
      // Two windows: the ant is in the far one, the near one is empty and waits for it.
      picture.innerHTML =
        '<svg viewBox="0 0 320 200" style="width:min(70vw,70vh)" aria-hidden="true">' +
        '<rect x="150" y="16" width="150" height="112" rx="14" fill="#2f4a33" stroke="#f7c948" stroke-width="8"/>' +
        '<image href="icon.svg" x="185" y="32" width="80" height="80"/>' +
        '<rect x="20" y="72" width="150" height="112" rx="14" fill="#1d2b1f" stroke="#f7c948" stroke-width="8" stroke-dasharray="18 12"/>' +
        '<path d="M180 150 Q120 150 110 118" fill="none" stroke="#ffffff" stroke-width="10" stroke-linecap="round"/>' +
        '<path d="M92 128 L110 104 L126 130 Z" fill="#ffffff"/></svg>' +
        '<div id="zorvik-elsewhere-text"></div>' +
        '<button id="zorvik-here" style="width:min(30vmin,220px);height:min(30vmin,220px);border-radius:50%;' +
        'border:8px solid #f7c948;background:#8fd16a;cursor:pointer;padding:0">' +
        '<svg viewBox="0 0 100 100" style="width:60%;height:60%" aria-hidden="true">' +
        '<path d="M34 22 L80 50 L34 78 Z" fill="#ffffff" stroke="#2b2540" stroke-width="6" stroke-linejoin="round"/></svg></button>';
      document.body.appendChild(picture);
      picture.querySelector('#zorvik-here').addEventListener('click', bringHere);
    }
    picture.querySelector('#zorvik-elsewhere-text').textContent =
      spanish() ? 'Zorvik está abierto en otra ventana' : 'Zorvik is open in another window';
    picture.querySelector('#zorvik-here').setAttribute('aria-label', spanish() ? 'Jugar aquí' : 'Play here');
    picture.style.display = on ? 'flex' : 'none';
    var loading = document.getElementById('loading');
    if (loading && on) loading.style.display = 'none';
  }

  // Holds the lock until this tab hands the game over.
  function hold() {
    return new Promise(function (resolve) {
      release = resolve;
      showElsewhere(false);
      ran = true;
      var waiting = owner;
      owner = [];
      waiting.forEach(function (f) { f(); });
    });
  }

  function take() {
    asked = true;
    showElsewhere(false);
    if (channel) channel.postMessage('take');
    navigator.locks.request(LOCK, hold);
  }

  function bringHere() {
    if (!ran) { take(); return; }
    // The game that ran here has stopped for good: a fresh start takes it.
    sessionStorage.setItem(TAKE, '1');
    location.reload();
  }

  function handOver() {
    if (!release) return;
    var done = release;
    release = null;
    Module.zorvikHandedOver = true;  // nothing of this tab's game is sent or shown any more
    if (Module.pauseMainLoop) Module.pauseMainLoop();
    if (Module.SDL2 && Module.SDL2.audioContext) Module.SDL2.audioContext.suspend();
    var given = false;
    var give = function () {
      if (given) return;
      given = true;
      Module.zorvikStopWriting();
      done();
      showElsewhere(true);
    };
    Module.zorvikSettle(give);
    setTimeout(give, SETTLE_MS);
  }

  if (channel) channel.onmessage = function (e) { if (e.data === 'take') handOver(); };

  // pre.js reads the data folder through this once the tab holds the game.
  Module.zorvikWhenOwner = function (f) {
    if (release) { f(); return; }
    owner.push(f);
  };
  Module.preRun = Module.preRun || [];
  Module.preRun.unshift(function () {
    if (sessionStorage.getItem(TAKE)) {
      sessionStorage.removeItem(TAKE);
      take();
      return;
    }
    tryHold(RELOAD_TRIES);
  });

  // A reload may start before the page it replaces has let go of the lock: a few tries first.
  // While the picture shows, the lock is tried now and then, so closing the other tab lets this
  // one start.
  function tryHold(tries) {
    if (release || asked) return;
    navigator.locks.request(LOCK, { ifAvailable: true }, function (lock) {
      if (lock) return hold();
      if (tries > 0) { setTimeout(function () { tryHold(tries - 1); }, RETRY_MS); return; }
      showElsewhere(true);
      setTimeout(function () { tryHold(0); }, WATCH_MS);
    });
  }
})();
