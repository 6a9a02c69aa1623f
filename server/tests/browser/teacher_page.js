// What the teacher's page tests share: the research server on a fresh database with a teacher's
// password, Debian's headless chromium, the login, and the tidy end.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  console.error('playwright-core is missing: run scripts/install-deps (it installs it into server/tests/browser)');
  process.exit(1);
}

const PASSWORD = 'teacher password 42';

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (e) { /* next */ }
  }
  throw new Error(`${name} is not on PATH (Debian package chromium; run scripts/install-deps)`);
}

// The server on a free loopback port, its database and password file in `dir`.
async function startServer(binary, dir) {
  const passwordFile = path.join(dir, 'admin-password');
  fs.writeFileSync(passwordFile, `${PASSWORD}\n`, { mode: 0o600 });
  const server = spawn(binary, ['serve', '--db', path.join(dir, 'research.db'), '--port', '0',
    '--admin-password-file', passwordFile], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  server.stderr.on('data', (d) => { log += d; });
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: server.stdout }).once('line', resolve);
    server.once('exit', (code) => reject(new Error(`server ended (${code}): ${log}`)));
  });
  const port = Number(line.slice(line.lastIndexOf(':') + 1));
  assert.ok(port > 0, line);
  return { server, base: `http://127.0.0.1:${port}`, log: () => log };
}

function launchBrowser() {
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: findOnPath('chromium'), args, headless: true });
}

// The teacher types the password on the login page and lands on the dashboard.
async function logIn(page, base) {
  await page.fill('#password', PASSWORD);
  await page.click('button[type=submit]');
  await page.waitForURL(`${base}/dashboard`);
}

// The browser closed, the server stopped (its log shown when the test failed), the folder gone.
async function finish(browser, { server, log }, dir) {
  if (browser) await browser.close();
  server.kill('SIGTERM');
  await new Promise((resolve) => server.once('exit', resolve));
  if (process.exitCode) console.error(log());
  fs.rmSync(dir, { recursive: true, force: true });
}

module.exports = { PASSWORD, startServer, launchBrowser, logIn, finish };
