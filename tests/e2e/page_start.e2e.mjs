// The page's start in a real browser against the loopback host: the splash shows, the thin
// root's first call reaches the back end through the bridge and its answer is shown, and the
// splash goes. Screenshots of each step land in the build tree for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const serveProgram = process.env.VOSTERLY_E2E_SERVE;
const uiDir = process.env.VOSTERLY_E2E_UI_DIR;
const shots = process.env.VOSTERLY_E2E_SHOTS ?? path.join(tmpdir(), 'vosterly-e2e-shots');
const chromiumPath = '/usr/bin/chromium';

// Starts vosterly-serve with its own home; resolves with the address it prints.
function startServe(home) {
  const child = spawn(serveProgram, [], { env: { ...process.env, HOME: home }, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const address = new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const match = /^Vosterly is at (http:\/\/127\.0\.0\.1:\d+\/index\.html#token=[0-9a-f]{64})$/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`vosterly-serve ended with ${code}: ${errors}`)));
    setTimeout(() => reject(new Error('vosterly-serve printed no address')), 20000);
  });
  return { child, address, errors: () => errors };
}

test('the splash shows, the page reaches the back end, the splash goes', async (t) => {
  if (!existsSync(chromiumPath)) {
    t.skip('chromium is not installed');
    return;
  }
  const require = createRequire(path.join(uiDir, 'package.json'));
  const { chromium } = require('playwright-core');

  const home = mkdtempSync(path.join(tmpdir(), 'vosterly-e2e-home-'));
  const profile = mkdtempSync(path.join(tmpdir(), 'vosterly-e2e-profile-'));
  mkdirSync(shots, { recursive: true });
  const serve = startServe(home);
  let context;
  t.after(async () => {
    await context?.close().catch(() => {});
    serve.child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  });

  const address = await serve.address;
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  const calls = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/ipc/')) calls.push(url.pathname.slice(5));
  });

  // The document's own splash is there before the script has run.
  await page.goto(address, { waitUntil: 'commit' });
  await page.locator('#vy-splash').waitFor({ state: 'visible', timeout: 15000 });
  await page.screenshot({ path: path.join(shots, '1-splash.png') });

  // The thin root's call went to the back end and its answer is shown.
  const status = page.locator('[data-testid="bridge-status"]');
  await status.waitFor({ state: 'visible', timeout: 30000 });
  const text = (await status.textContent()).trim();
  assert.match(text, /^Back end answered: \d+ tags?$/, `the page shows: ${text}`);
  assert.ok(calls.includes('get_tags'), `calls made: ${calls.join(', ')}`);

  // The splash leaves the document.
  await page.locator('#vy-splash').waitFor({ state: 'detached', timeout: 15000 });
  await page.screenshot({ path: path.join(shots, '2-page.png') });
  assert.ok(existsSync(path.join(home, 'Library/Application Support/Vosterly/vosterly.db')),
    'the first command made the database in the temporary home');
  assert.deepEqual(pageErrors, []);
  assert.equal(serve.child.exitCode, null, serve.errors());
});
