// The page with a large library against a small one, in headless chromium through the loopback
// host (one run, not a test):
//   node bench/page_bench.mjs build/vosterly-serve [large=5000] [small=50]
// For each size it makes a library of that many bundles in a temporary home, lets the page's
// first start scan it, then starts the page again (the everyday start: the stored list) and
// measures
//   - first paint: from the moment the page has read the answer of scan_plugins to the first
//     paint that shows the list (the start-up's five other loads and the rendering in between;
//     the part after the last load is the page's own work), and
//   - per keystroke: from a key press in the search field to the next paint, typing a search
//     letter by letter and clearing it again, five times over.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { USER_FOLDERS, writeBundle } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const serveProgram = path.resolve(process.argv[2] ?? 'build/vosterly-serve');
const sizes = [Number(process.argv[3] ?? 5000), Number(process.argv[4] ?? 50)];
const require = createRequire(path.join(here, '../ui/package.json'));
const { chromium } = require('playwright-core');

const ADJECTIVES = ['Vintage', 'Crystal', 'Deep', 'Analog', 'Modern', 'Warm', 'Bright', 'Dark', 'Tape', 'Tube', 'Spectral', 'Granular', 'Fat', 'Clean', 'Dirty', 'Stereo', 'Mono', 'Royal', 'Quantum', 'Retro'];
const NOUNS = ['Synth', 'Compressor', 'Reverb', 'Delay', 'Chorus', 'Flanger', 'Phaser', 'Limiter', 'Equalizer', 'Saturator', 'Sampler', 'Drum Machine', 'Bass', 'Piano', 'Strings', 'Gate', 'Exciter', 'Tuner', 'Vocoder', 'Filter'];
const MAKERS = ['Acme Audio', 'Blue Cat', 'Northwind', 'Soundforge Labs', 'Eventide Works', 'Kiloton', 'Riverside', 'Polar Tone', 'Gravity', 'Nebula Sound', 'Oakfield', 'Sonic Union', 'Tidal', 'Quartz', 'Lumen DSP', 'Harbor', 'Pixel Audio', 'Redwood', 'Summit', 'Velvet'];
const FORMATS = ['AU', 'VST', 'VST3', 'AAX'];

function makeLibrary(home, count) {
  for (const folder of Object.values(USER_FOLDERS)) mkdirSync(path.join(home, folder), { recursive: true });
  for (let i = 0; i < count; i++) {
    const name = `${ADJECTIVES[i % 20]} ${NOUNS[Math.floor(i / 20) % 20]} ${Math.floor(i / 400) + 1}`;
    writeBundle(home, {
      name,
      fileName: `${name} ${i}`,
      format: FORMATS[i % 4],
      manufacturer: MAKERS[(i * 7) % 20],
      version: `${1 + (i % 5)}.${i % 10}.0`,
      size: 1000 + ((i * 7919) % 50000),
      modified: new Date(2020, i % 12, 1 + (i % 28), i % 24, i % 60),
    });
  }
}

function startServe(home) {
  const child = spawn(serveProgram, [], { env: { ...process.env, HOME: home }, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      const match = /^Vosterly is at (\S+)$/.exec(line);
      match ? resolve(match[1]) : reject(new Error(line));
    });
    child.once('exit', (code) => reject(new Error(`vosterly-serve ended with ${code}`)));
  });
  return { child, address };
}

// Runs in the page before its own script. Marks the moment the page has read the scan answer,
// the first paint after the list's first row exists, and each key press to its next paint.
function instrument() {
  const bench = (window.__bench = { scanAnswered: null, loadsAnswered: null, listPainted: null, keys: [] });
  const STARTUP_LOADS = ['find_non_standard_plugins', 'get_disk_usage', 'get_format_coverage', 'get_tags', 'get_action_log'];
  const afterNextPaint = (callback) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => callback(performance.now());
      channel.port2.postMessage(null);
    });
  const fetch = window.fetch.bind(window);
  window.fetch = async (...args) => {
    const response = await fetch(...args);
    const name = String(args[0]).split('/ipc/')[1];
    if (name === 'scan_plugins' || STARTUP_LOADS.includes(name)) {
      const text = response.text.bind(response);
      response.text = async () => {
        const body = await text();
        if (name === 'scan_plugins') bench.scanAnswered = performance.now();
        else if (bench.listPainted === null) bench.loadsAnswered = performance.now();
        return body;
      };
    }
    return response;
  };
  new MutationObserver((_, observer) => {
    if (bench.scanAnswered !== null && document.querySelector('[data-testid="plugin-row"]')) {
      observer.disconnect();
      afterNextPaint((now) => (bench.listPainted = now));
    }
  }).observe(document, { childList: true, subtree: true });
  document.addEventListener(
    'keydown',
    (event) => {
      const pressed = event.timeStamp;
      afterNextPaint((now) => bench.keys.push(now - pressed));
    },
    true,
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function measure(count) {
  const home = mkdtempSync(path.join(tmpdir(), 'vosterly-page-bench-'));
  const profile = mkdtempSync(path.join(tmpdir(), 'vosterly-page-bench-profile-'));
  makeLibrary(home, count);
  const serve = startServe(home);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    await context.addInitScript(instrument);
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(300000);
    const url = await serve.address;
    // The first start scans the library behind the splash and stores it.
    await page.goto(url);
    await page.locator('#vy-splash').waitFor({ state: 'detached' });
    const rows = await page.locator('[data-testid="plugin-count"]').textContent();
    if (Number(rows) !== count) throw new Error(`the list shows ${rows} plug-ins, not ${count}`);
    const firstLaunch = await page.evaluate(() => window.__bench.listPainted - window.__bench.scanAnswered);

    await page.reload();
    await page.waitForFunction(() => window.__bench.listPainted !== null);
    const { firstPaint, pageWork } = await page.evaluate(() => ({
      firstPaint: window.__bench.listPainted - window.__bench.scanAnswered,
      pageWork: window.__bench.listPainted - Math.max(window.__bench.loadsAnswered, window.__bench.scanAnswered),
    }));

    const search = page.getByPlaceholder('Search plugins by name or manufacturer...');
    await search.click();
    for (let round = 0; round < 5; round++) {
      for (const key of [...'synth', ...Array(5).fill('Backspace')]) {
        const before = await page.evaluate(() => window.__bench.keys.length);
        await page.keyboard.press(key);
        await page.waitForFunction((n) => window.__bench.keys.length > n, before);
      }
    }
    const keys = await page.evaluate(() => window.__bench.keys);
    return { count, firstLaunch, firstPaint, pageWork, keystroke: median(keys), slowestKeystroke: Math.max(...keys) };
  } finally {
    await context.close();
    serve.child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  }
}

console.log(`${cpus().length} processors, load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const results = [];
for (const count of sizes) results.push(await measure(count));
const ms = (value) => `${value.toFixed(0)} ms`;
console.log('plug-ins | first paint after the scan answer (first launch) | of it, after the last start-up load | per keystroke, median (slowest)');
for (const r of results) console.log(`${r.count} | ${ms(r.firstPaint)} (${ms(r.firstLaunch)}) | ${ms(r.pageWork)} | ${ms(r.keystroke)} (${ms(r.slowestKeystroke)})`);
const [large, small] = results;
console.log(`first paint: ${ms(large.firstPaint - small.firstPaint)} more at ${large.count}; keystroke: ${(large.keystroke / small.keystroke).toFixed(1)}x`);
