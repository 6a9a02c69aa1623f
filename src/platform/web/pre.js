// Runs before the program starts. The data folder (SDL's, under /libsdl) lives in IndexedDB, in
// two parts:
// - its small files (the roster, the device id) as IDBFS keeps them: read back before main, and
//   copied out again whenever the program asks (after each whole write). One copy runs at a
//   time; asks made meanwhile are served by one more copy; a copy that fails is tried again.
// - the research journal as one entry per write in a store of its own (database
//   "zorvik-journal", keys [path, n]): an append stores only its own line, a rewrite replaces a
//   path's entries in one transaction. A write counts as durable once its transaction is
//   committed; one that fails stays queued and is tried again.
// The folder is read only once this page holds the game (profile.js), so two tabs never work on
// one copy.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir('/libsdl');
  FS.mount(IDBFS, {}, '/libsdl');
  addRunDependency('zorvik-data');
  var read = function () {
    Module.zorvikJournal.load(function () {
      FS.syncfs(true, function (err) {
        if (err) console.warn('zorvik: the saved data cannot be read: ' + err);
        removeRunDependency('zorvik-data');
      });
    });
  };
  if (Module.zorvikWhenOwner) Module.zorvikWhenOwner(read); else read();
  // Without this the browser may clear the children's data when the disk runs short.
  if (navigator.storage && navigator.storage.persist) {
    navigator.storage.persist().then(function (kept) {
      if (!kept) console.warn('zorvik: the browser keeps the data only while it has room to spare');
    }, function () {});
  }
  // Drawn by SDL's own renderer, so the pictures come out as in the native build.
  ENV.SDL_RENDER_DRIVER = 'software';
});
(function () {
  var busy = false, again = false, failed = false, pause = 1000, settled = [], stopped = false;
  function copied() {
    if (busy || again || failed || !Module.zorvikJournal.idle()) return;
    var waiting = settled;
    settled = [];
    waiting.forEach(function (f) { f(); });
  }
  var attempt = 0;
  Module.zorvikPersist = function () {
    if (stopped) return;
    if (busy) { again = true; return; }
    busy = true;
    var mine = ++attempt;
    FS.syncfs(false, function (err) { if (mine === attempt) finish(err); });
  };
  // IDBFS never calls back when its transaction is aborted (a full disk): the abort is watched
  // for it (see the journal's patch below) and ends the copy as failed.
  Module.zorvikCopyFailed = function (why) {
    if (!busy) return;
    attempt++;
    finish(why);
  };
  function finish(err) {
    busy = false;
    if (err) {
      console.warn('zorvik: the data cannot be kept yet: ' + err);
      again = false;
      failed = true;
      setTimeout(Module.zorvikPersist, pause);
      pause = Math.min(pause * 2, 8000);
      return;
    }
    failed = false;
    pause = 1000;
    if (again) { again = false; Module.zorvikPersist(); return; }
    copied();
  }
  // True until every whole write asked for so far is in IndexedDB.
  Module.zorvikPersistPending = function () { return busy || again || failed; };
  // The game has gone to another tab: this one never writes to IndexedDB again.
  Module.zorvikStopWriting = function () {
    stopped = true;
    Module.zorvikJournal.stop();
  };
  // Calls `done` once every write asked for so far is in IndexedDB (one more copy made first).
  Module.zorvikSettle = function (done) {
    settled.push(done);
    Module.zorvikPersist();
    Module.zorvikJournal.whenIdle(copied);
  };
})();
Module.zorvikJournal = (function () {
  var db = null, failure = '';
  var next = {};     // path -> the last entry number in the store
  var texts = {};    // path -> the text read before main, until the program opens it
  var owned = {};    // paths the store holds: IDBFS leaves them alone
  var durable = {};  // path -> the last ticket committed
  var error = {};    // path -> why the last write failed, while it waits to be tried again
  var queue = [], busy = false, pause = 1000, idle = [], stopped = false;
  var range = function (path) { return IDBKeyRange.bound([path, 0], [path, Infinity]); };

  // IDBFS copies whole files: a journal it held before (an older page) is read back once and
  // moved into the store; from then on it is no file of IDBFS's. Its aborted transactions are
  // reported to the copy that waits for them.
  function patchIdbfs() {
    var getDB = IDBFS.getDB;
    IDBFS.getDB = function (name, callback) {
      getDB(name, function (err, db) {
        if (!err && db && !db.zorvikWatched) {
          db.zorvikWatched = true;
          var transaction = db.transaction.bind(db);
          db.transaction = function (stores, mode) {
            var tx = transaction(stores, mode);
            tx.addEventListener('abort', function () { Module.zorvikCopyFailed(String(tx.error || 'the copy was stopped')); });
            return tx;
          };
        }
        callback(err, db);
      });
    };
    var localSet = IDBFS.getLocalSet;
    IDBFS.getLocalSet = function (mount, callback) {
      localSet(mount, function (err, set) {
        if (!err) for (var path in owned) delete set.entries[path];
        callback(err, set);
      });
    };
  }

  function load(done) {
    patchIdbfs();
    var open;
    try { open = indexedDB.open('zorvik-journal', 1); } catch (e) { failure = String(e); done(); return; }
    open.onupgradeneeded = function () { open.result.createObjectStore('journal'); };
    open.onerror = function () { failure = String(open.error); console.warn('zorvik: the journal store cannot be opened: ' + failure); done(); };
    open.onsuccess = function () {
      db = open.result;
      var store = db.transaction('journal', 'readonly').objectStore('journal');
      var keys = store.getAllKeys(), values = store.getAll();
      values.onsuccess = function () {
        var parts = {};
        keys.result.forEach(function (key, i) {
          var path = key[0];
          (parts[path] = parts[path] || []).push(values.result[i]);
          next[path] = key[1];
          owned[path] = true;
        });
        for (var path in parts) texts[path] = parts[path].join('');
        done();
      };
      values.onerror = function () { failure = String(values.error); done(); };
    };
  }

  // The program opens a journal: its file is made from the store, or, held only by IDBFS so
  // far, copied into the store.
  // True when the file was made from the store.
  function open(path) {
    if (texts[path] !== undefined) {
      FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
      FS.writeFile(path, texts[path]);
      delete texts[path];
      return true;
    }
    if (!owned[path] && FS.analyzePath(path).exists) write(path, true, FS.readFile(path, { encoding: 'utf8' }), 0);
    return false;
  }

  function write(path, rewrite, text, ticket) {
    queue.push({ path: path, rewrite: rewrite, text: text, ticket: ticket });
    pump();
  }

  function settle() {
    if (busy || queue.length) return;
    var waiting = idle;
    idle = [];
    waiting.forEach(function (f) { f(); });
  }

  function retry(why, ops) {
    busy = false;
    ops.forEach(function (op) { error[op.path] = why; });
    console.warn('zorvik: the research journal cannot be kept yet: ' + why);
    setTimeout(pump, pause);
    pause = Math.min(pause * 2, 8000);
  }

  // Every queued write in one transaction; the numbers move on only once it is committed.
  function pump() {
    if (stopped) return;
    if (busy || !queue.length) return settle();
    var ops = queue.slice();
    if (!db) return retry(failure || 'no IndexedDB', ops);
    busy = true;
    var numbers = Object.assign({}, next), tx;
    try {
      tx = db.transaction('journal', 'readwrite', { durability: 'strict' });
      var store = tx.objectStore('journal');
      ops.forEach(function (op) {
        if (op.rewrite) { store.delete(range(op.path)); numbers[op.path] = 0; }
        numbers[op.path] = (numbers[op.path] || 0) + 1;
        store.put(op.text, [op.path, numbers[op.path]]);
      });
    } catch (e) {
      return retry(String(e), ops);
    }
    tx.oncomplete = function () {
      busy = false;
      pause = 1000;
      next = numbers;
      queue.splice(0, ops.length);
      ops.forEach(function (op) {
        owned[op.path] = true;
        durable[op.path] = Math.max(durable[op.path] || 0, op.ticket);
        delete error[op.path];
      });
      pump();
    };
    tx.onabort = function () { retry(String(tx.error || 'the write was stopped'), ops); };
  }

  return {
    load: load,
    open: open,
    write: write,
    durable: function (path) { return durable[path] || 0; },
    error: function (path) { return error[path] || ''; },
    idle: function () { return !busy && !queue.length; },
    whenIdle: function (f) { idle.push(f); settle(); },
    stop: function () { stopped = true; },
  };
})();
