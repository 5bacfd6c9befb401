// The page's start with libraries of several sizes, in headless chromium through the loopback
// host, against the floor of the same tree (not a test):
//   node bench/page_bench.mjs build/vosterly-serve [sizes, default 50 5000 20000] [--runs=3]
// For each size it makes a library with scan_bench's generator (build/bench/page_library, beside
// the host program's folder) in a temporary home, walks it as scan_bench's floor does (a C walk on
// one thread, a stat of every entry, every Info.plist read whole; the median of five after one
// to warm the file cache), and then measures, the median of --runs starts each, in a fresh
// browser every time:
//   - the first launch: an empty database, a new host; from the page's opening (the start of its
//     navigation) to the first paint that shows "Select All (N)" for the whole library, the full
//     scan behind the splash included;
//   - the everyday start: the same with the database the first launch filled and a new host;
//   - of the everyday start, as before: the time from the page having read the answer of
//     scan_plugins to that paint (and the part of it after the start-up's last load, the page's
//     own work), and per keystroke, from a key press in the search field to the next paint
//     (typing "synth" and deleting it, five times; the median and the slowest);
// and where the time of each start went: up to the first call, the answer of scan_plugins (until
// the page has read it), its parsing, the five loads, the rest up to the paint.
import { execFileSync, spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const serveProgram = path.resolve(args.find((arg) => !/^(--|\d+$)/.test(arg)) ?? 'build/vosterly-serve');
const libraryProgram = path.join(path.dirname(serveProgram), 'bench', 'page_library');
const sizeArgs = args.filter((arg) => /^\d+$/.test(arg)).map(Number);
const sizes = sizeArgs.length > 0 ? sizeArgs : [50, 5000, 20000];
const runs = Number(args.find((arg) => arg.startsWith('--runs='))?.slice('--runs='.length) ?? 3);
const require = createRequire(path.join(here, '../ui/package.json'));
const { chromium } = require('playwright-core');

const STARTUP_LOADS = ['find_non_standard_plugins', 'get_disk_usage', 'get_format_coverage', 'get_tags', 'get_action_log'];

function startServe(home) {
  const child = spawn(serveProgram, [], { env: { ...process.env, HOME: home }, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      const match = /^Vosterly is at (\S+)$/.exec(line);
      match ? resolve(match[1]) : reject(new Error(line));
    });
    child.once('exit', (code) => reject(new Error(`vosterly-serve ended with ${code}`)));
  });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  return { child, address, ended };
}

// Runs in the page before its own script. Marks, in the page's own clock (0 is the start of its
// navigation): the first call, the answer of scan_plugins arriving and read, the end of its
// parsing, the first and the last start-up load answered, the first paint after "Select All (N)"
// shows the whole library, and each key press to its next paint.
function instrument({ count, loads }) {
  const bench = (window.__bench = { marks: {}, keys: [] });
  const mark = (what) => (bench.marks[what] ??= performance.now());
  const afterNextPaint = (callback) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => callback(performance.now());
      channel.port2.postMessage(null);
    });
  let loadsLeft = loads.length;
  let scanText = null;
  const read = (name, text) => {
    if (name === 'scan_plugins') {
      scanText = text;
      mark('scanAnswered');
    } else if (--loadsLeft === 0) mark('loadsAnswered');
    return text;
  };
  // The answer's text, however the page reads it: as text, or as a blob and then its text.
  const fetch = window.fetch.bind(window);
  window.fetch = async (...args) => {
    const name = String(args[0]).split('/ipc/')[1];
    if (name) mark('firstCall');
    const response = await fetch(...args);
    if (name !== 'scan_plugins' && !loads.includes(name)) return response;
    if (name === 'scan_plugins') mark('scanArrived');
    const text = response.text.bind(response);
    response.text = async () => read(name, await text());
    const blob = response.blob.bind(response);
    response.blob = async () => {
      const body = await blob();
      const bodyText = body.text.bind(body);
      body.text = async () => read(name, await bodyText());
      return body;
    };
    return response;
  };
  const parse = JSON.parse;
  JSON.parse = (text, ...rest) => {
    const value = parse(text, ...rest);
    if (text === scanText) mark('scanParsed');
    return value;
  };
  const wanted = `Select All (${count})`;
  new MutationObserver((_, observer) => {
    const label = document.querySelector('[data-testid="select-all"] + span');
    if (label?.textContent === wanted) {
      observer.disconnect();
      afterNextPaint((now) => {
        bench.marks.listPainted = now;
        console.log('vosterly-bench: list painted');
      });
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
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

// One start of the page: a new host on `home`, a fresh browser, the page opened; answers the
// marks, and the keystroke times when `typing`.
async function start(home, count, { typing = false } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'vosterly-page-bench-profile-'));
  const serve = startServe(home);
  let context;
  try {
    const url = await serve.address;
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1200, height: 800 },
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    await context.addInitScript(instrument, { count, loads: STARTUP_LOADS });
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(300000);
    // Told by a console line rather than asked: polling from here would run the driver's own
    // script in the page while it starts.
    const painted = page.waitForEvent('console', { predicate: (line) => line.text() === 'vosterly-bench: list painted' });
    await page.goto(url, { waitUntil: 'commit' });
    await painted;
    const marks = await page.evaluate(() => window.__bench.marks);
    if (!typing) return { marks };

    await page.locator('#vy-splash').waitFor({ state: 'detached' });
    const search = page.getByPlaceholder('Search plugins by name or manufacturer...');
    await search.click();
    for (let round = 0; round < 5; round++) {
      for (const key of [...'synth', ...Array(5).fill('Backspace')]) {
        const before = await page.evaluate(() => window.__bench.keys.length);
        await page.keyboard.press(key);
        await page.waitForFunction((n) => window.__bench.keys.length > n, before);
      }
    }
    return { marks, keys: await page.evaluate(() => window.__bench.keys) };
  } finally {
    await context?.close();
    serve.child.kill('SIGTERM');
    await serve.ended;
    rmSync(profile, { recursive: true, force: true });
  }
}

// Where the time of one start went, in milliseconds from the page's opening.
function phases(marks) {
  return {
    total: marks.listPainted,
    toFirstCall: marks.firstCall,
    scanAnswer: marks.scanAnswered - marks.firstCall,
    parsing: marks.scanParsed - marks.scanAnswered,
    loads: marks.loadsAnswered - marks.scanParsed,
    rest: marks.listPainted - marks.loadsAnswered,
  };
}

function medianPhases(list) {
  const out = {};
  for (const key of Object.keys(list[0])) out[key] = median(list.map((p) => p[key]));
  return out;
}

async function measure(count) {
  const home = mkdtempSync(path.join(tmpdir(), 'vosterly-page-bench-'));
  try {
    execFileSync(libraryProgram, [home, String(count)], { stdio: ['ignore', 'ignore', 'inherit'] });
    const loadBefore = loadavg()[0];
    const floor = median(JSON.parse(execFileSync(libraryProgram, [home], { encoding: 'utf8' })).floor) * 1000;
    const database = path.join(home, 'Library/Application Support/Vosterly');

    const first = [];
    for (let i = 0; i < runs; i++) {
      rmSync(database, { recursive: true, force: true });
      first.push(phases((await start(home, count)).marks));
    }
    const everyday = [];
    const afterScan = [];
    const pageWork = [];
    let keys = [];
    for (let i = 0; i < runs; i++) {
      const { marks, keys: typed } = await start(home, count, { typing: i === runs - 1 });
      everyday.push(phases(marks));
      afterScan.push(marks.listPainted - marks.scanAnswered);
      pageWork.push(marks.listPainted - Math.max(marks.loadsAnswered, marks.scanAnswered));
      if (typed) keys = typed;
    }
    return {
      count,
      load: `${loadBefore.toFixed(1)} to ${loadavg()[0].toFixed(1)}`,
      floor,
      first: medianPhases(first),
      everyday: medianPhases(everyday),
      afterScan: median(afterScan),
      pageWork: median(pageWork),
      keystroke: median(keys),
      slowestKeystroke: Math.max(...keys),
    };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

console.log(`${cpus().length} processors, load ${loadavg().map((l) => l.toFixed(1)).join(' ')}; medians of ${runs} starts`);
const results = [];
for (const count of sizes) results.push(await measure(count));

const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
const msText = (ms) => `${ms.toFixed(0)} ms`;
const against = (ms, floor) => `${s(ms)} (${(ms / floor).toFixed(2)}x)`;
console.log('\nfrom the page\'s opening to "Select All (N)" painted');
console.log('plug-ins | floor | first launch (empty database) | everyday start | load average during the size');
for (const r of results) {
  console.log(`${r.count} | ${s(r.floor)} | ${against(r.first.total, r.floor)} | ${against(r.everyday.total, r.floor)} | ${r.load}`);
}
console.log('\nwhere it went: to the first call | scan_plugins answered and read | parsed | five loads | to the paint');
for (const r of results) {
  for (const [label, p] of [['first launch', r.first], ['everyday start', r.everyday]]) {
    console.log(`${r.count}, ${label} | ${msText(p.toFirstCall)} | ${msText(p.scanAnswer)} | ${msText(p.parsing)} | ${msText(p.loads)} | ${msText(p.rest)}`);
  }
}
console.log('\neveryday start: plug-ins | first paint after the scan answer | of it, after the last start-up load | per keystroke, median (slowest)');
for (const r of results) {
  console.log(`${r.count} | ${msText(r.afterScan)} | ${msText(r.pageWork)} | ${msText(r.keystroke)} (${msText(r.slowestKeystroke)})`);
}
