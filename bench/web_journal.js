// The research journal in the page's IndexedDB store: a journal of SIZE_MB written whole, then
// APPENDS appends of one record line each, every one timed until its transaction has committed
// (what the outbox waits for before it sends), and the whole journal read back as a new start
// reads it. One profile on the disk, as a device has.
//   node bench/web_journal.js URL [SIZE_MB] [APPENDS]
'use strict';
const { chromium } = require('playwright-core');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [url, sizeText, appendsText] = process.argv.slice(2);
const sizeMb = Number(sizeText || 10);
const appends = Number(appendsText || 50);
const exe = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-journal-bench-'));
  const context = await chromium.launchPersistentContext(dir, { executablePath: exe, args: ['--no-sandbox'] });
  try {
    const page = await context.newPage();
    await page.goto(url + '?size=1280x800');
    await page.waitForFunction(() => window.Module && Module.calledRun && Module._zorvik_state_json, null, { timeout: 30000 });
    const figures = await page.evaluate(async ([sizeMb, appends]) => {
      const J = Module.zorvikJournal, file = '/libsdl/bench.journal';
      const line = '01234567 R ' + 'x'.repeat(300) + '\n';
      const committed = (ticket) => new Promise((done) => {
        const check = () => (J.durable(file) >= ticket ? done() : setTimeout(check, 0));
        check();
      });
      let t = performance.now();
      J.write(file, true, line.repeat(Math.round(sizeMb * 1048576 / line.length)), 1);
      await committed(1);
      const whole = performance.now() - t;
      const each = [];
      for (let i = 0; i < appends; i++) {
        t = performance.now();
        J.write(file, false, line, i + 2);
        await committed(i + 2);
        each.push(performance.now() - t);
      }
      each.sort((a, b) => a - b);
      return { whole, median: each[each.length >> 1], worst: each[each.length - 1] };
    }, [sizeMb, appends]);
    // A new start reads the store back before the game's main.
    const t0 = Date.now();
    await page.reload();
    await page.waitForFunction(() => window.Module && Module.calledRun && Module._zorvik_state_json, null, { timeout: 60000 });
    figures.nextStartToMain = Date.now() - t0;
    console.log(`journal of ${sizeMb} MB: written whole in ${figures.whole.toFixed(0)} ms; ` +
      `${appends} appends: median ${figures.median.toFixed(1)} ms, worst ${figures.worst.toFixed(1)} ms to commit; ` +
      `next start reached main in ${figures.nextStartToMain} ms`);
  } finally {
    await context.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();
