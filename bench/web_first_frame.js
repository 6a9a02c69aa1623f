// The first complete frame of each page, from a cold start: each run a new browser (no cache, no
// storage), the page asked for at SIZE, and the page's own clock (performance.now(), from the
// navigation's start) when it presented its first picture with nothing left out
// (Module.zorvikFirstComplete: the game notes it, and so does the empty SDL page). The pages take
// turns, run by run, so the machine's load hits each alike. One JSON line per load.
//   node bench/web_first_frame.js RUNS SIZE URL...
'use strict';
const { chromium } = require('playwright-core');
const { execFileSync } = require('child_process');

const [runsText, size, ...urls] = process.argv.slice(2);
const runs = Number(runsText);
const [width, height] = size.split('x').map(Number);
const exe = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();

(async () => {
  for (let r = 0; r < runs; r++) {
    for (const url of urls) {
      const browser = await chromium.launch({ executablePath: exe, args: ['--no-sandbox', '--enable-unsafe-swiftshader'] });
      try {
        const page = await browser.newPage({ viewport: { width, height } });
        await page.goto(`${url}?size=${size}`);
        const handle = await page.waitForFunction(
          () => window.Module && typeof Module.zorvikFirstComplete === 'number' && Module.zorvikFirstComplete,
          null, { timeout: 30000, polling: 20 });
        console.log(JSON.stringify({ run: r, url, first_complete_ms: await handle.jsonValue() }));
      } finally {
        await browser.close();
      }
    }
  }
})().catch((e) => { console.error(e); process.exit(1); });
