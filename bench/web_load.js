// The page's load from a cold cache: each run a new browser (no cache, no IndexedDB), the page
// asked for at the research server's address, timed to the first frame the game draws. Also
// the bytes that crossed the wire per file (compressed where the server compressed them).
//   node bench/web_load.js URL RUNS
'use strict';
const { chromium } = require('playwright-core');
const { execFileSync } = require('child_process');

const [url, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const exe = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();

(async () => {
  const firstFrame = [], loaded = [];
  let wire = {};
  for (let r = 0; r < runs; r++) {
    const browser = await chromium.launch({ executablePath: exe, args: ['--no-sandbox', '--enable-unsafe-swiftshader'] });
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    const names = {}, bytes = {}, encodings = {};
    cdp.on('Network.responseReceived', (e) => {
      names[e.requestId] = new URL(e.response.url).pathname;
      encodings[e.requestId] = e.response.headers['Content-Encoding'] || e.response.headers['content-encoding'] || 'none';
    });
    cdp.on('Network.loadingFinished', (e) => { bytes[e.requestId] = e.encodedDataLength; });
    const t0 = Date.now();
    await page.goto(url + '?size=1280x800');
    await page.waitForFunction(() => window.Module && Module._zorvik_state_json &&
      JSON.parse(Module.UTF8ToString(Module._zorvik_state_json())).frame >= 1, null, { timeout: 30000, polling: 10 });
    firstFrame.push(Date.now() - t0);
    await page.waitForTimeout(300);
    loaded.push(await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd));
    wire = {};
    for (const id of Object.keys(bytes)) if (names[id]) wire[names[id]] = `${bytes[id]} bytes (${encodings[id]})`;
    await browser.close();
  }
  const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
  console.log(`first frame after the page was asked for: median ${median(firstFrame)} ms of ${runs} cold loads (${firstFrame.join(', ')})`);
  console.log(`page load event: median ${Math.round(median(loaded))} ms`);
  for (const [name, text] of Object.entries(wire)) console.log(`on the wire: ${name} ${text}`);
})();
