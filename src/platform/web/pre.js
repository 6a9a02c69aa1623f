// Runs before the program starts. The data folder (SDL's, under /libsdl) lives in IndexedDB:
// it is read back before main, and copied out again whenever the program asks (after each
// whole write). One copy runs at a time; asks made meanwhile are served by one more copy.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir('/libsdl');
  FS.mount(IDBFS, {}, '/libsdl');
  addRunDependency('zorvik-data');
  FS.syncfs(true, function (err) {
    if (err) console.warn('zorvik: the saved data cannot be read: ' + err);
    removeRunDependency('zorvik-data');
  });
  // Drawn by SDL's own renderer, so the pictures come out as in the native build.
  ENV.SDL_RENDER_DRIVER = 'software';
});
(function () {
  var busy = false, again = false;
  Module.zorvikPersist = function () {
    if (busy) { again = true; return; }
    busy = true;
    FS.syncfs(false, function (err) {
      if (err) console.warn('zorvik: the data cannot be kept: ' + err);
      busy = false;
      if (again) { again = false; Module.zorvikPersist(); }
    });
  };
  Module.zorvikPersistPending = function () { return busy || again; };
})();
