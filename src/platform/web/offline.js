// The page keeps working without the network: once the page has loaded, its service worker
// (sw.js, written for each build) is registered, and the next start needs no server.
(function () {
  if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return;
  function register() {
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      console.warn('zorvik: the page cannot be kept for offline starts: ' + e);
    });
  }
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register);
})();
