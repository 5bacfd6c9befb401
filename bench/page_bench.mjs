// The page's start with libraries of several sizes, in headless chromium through the loopback
// host, against the floor of the same tree (not a test):
//   node bench/page_bench.mjs build/vosterly-serve [sizes, default 50 5000 20000] [--runs=3]
// For each size it makes a library with scan_bench's generator (build/bench/page_library, beside
// the host program's folder) in a temporary home, walks it as scan_bench's floor does (a C walk on
// one thread, a stat of every entry, every Info.plist read whole; the median of five after one
// to warm the file cache), and then, --runs times over with a new host each time, in one browser
// with a context of its own (no cache, no storage) for every opening of the page, measures
//   - the first launch: an empty database; from the page's opening (the start of its
//     navigation) to the first paint that shows "Select All (N)" for the whole library, the full
//     scan behind the splash included;
//   - the everyday start: the page opened again on the same host, from the stored list, in a
//     context of its own (the browser holds nothing of the page: its script is fetched and
//     compiled anew), and once more by loading the first launch's page again, whose cache then
//     holds the page's files and their compiled script ("cache warm", as a browser that has
//     shown the page before opens it);
//   - of the everyday start, as before: the time from the page having read the answer of
//     scan_plugins to that paint (and the part of it after the start-up's last load, the page's
//     own work), and, the last time, per keystroke, from a key press in the search field to the
//     next paint (typing "synth" and deleting it, five times; the median and the slowest);
// each the median of the runs, and when each step of a start was done: the first call, the answer
// of scan_plugins read, parsed, the last of the three loads the start-up waits for read, the list
// painted.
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

// The loads the start-up waits for; the non-standard list and the format coverage follow them
// and join the page's dashboard data when they are in.
const STARTUP_LOADS = ['get_disk_usage', 'get_tags', 'get_action_log'];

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

// The marks of one start of `page`: `go` opens it (an address, or a reload).
async function startOf(page, go) {
  // Told by a console line rather than asked: polling from here would run the driver's own
  // script in the page while it starts.
  const painted = page.waitForEvent('console', { predicate: (line) => line.text() === 'vosterly-bench: list painted' });
  await go();
  await painted;
  return page.evaluate(() => window.__bench.marks);
}

// A page of a new context of `browser`, instrumented.
async function newPage(browser, count) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(instrument, { count, loads: STARTUP_LOADS });
  const page = await context.newPage();
  page.setDefaultTimeout(300000);
  return page;
}

// One opening of the page at `url` in `page`; answers the marks, and the keystroke times when
// `typing`.
async function openPage(page, url, { typing = false } = {}) {
  const marks = await startOf(page, () => page.goto(url, { waitUntil: 'commit' }));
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
}

// When each step of one start was done, in milliseconds from the page's opening.
function phases(marks) {
  return {
    total: marks.listPainted,
    firstCall: marks.firstCall,
    scanAnswered: marks.scanAnswered,
    scanParsed: marks.scanParsed,
    loadsAnswered: marks.loadsAnswered,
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

    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    const first = [];
    const everyday = [];
    const reopened = [];
    const afterScan = [];
    const pageWork = [];
    let keys = [];
    try {
      for (let i = 0; i < runs; i++) {
        rmSync(database, { recursive: true, force: true });
        const serve = startServe(home);
        try {
          const url = await serve.address;
          // The first launch's page stays, and is loaded again last, as a browser that has
          // shown the page before opens it again: its cache holds the files and the compiled script.
          const firstPage = await newPage(browser, count);
          try {
            first.push(phases((await openPage(firstPage, url)).marks));
            const everydayPage = await newPage(browser, count);
            try {
              const { marks, keys: typed } = await openPage(everydayPage, url, { typing: i === runs - 1 });
              everyday.push(phases(marks));
              afterScan.push(marks.listPainted - marks.scanAnswered);
              pageWork.push(marks.listPainted - Math.max(marks.loadsAnswered, marks.scanAnswered));
              if (typed) keys = typed;
            } finally {
              await everydayPage.context().close();
            }
            reopened.push(phases(await startOf(firstPage, () => firstPage.reload({ waitUntil: 'commit' }))));
          } finally {
            await firstPage.context().close();
          }
        } finally {
          serve.child.kill('SIGTERM');
          await serve.ended;
        }
      }
    } finally {
      await browser.close();
    }
    return {
      count,
      load: `${loadBefore.toFixed(1)} to ${loadavg()[0].toFixed(1)}`,
      floor,
      first: medianPhases(first),
      everyday: medianPhases(everyday),
      reopened: medianPhases(reopened),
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
console.log('plug-ins | floor | first launch (empty database) | everyday start | everyday start, cache warm | load average during the size');
for (const r of results) {
  console.log(`${r.count} | ${s(r.floor)} | ${against(r.first.total, r.floor)} | ${against(r.everyday.total, r.floor)} | ${against(r.reopened.total, r.floor)} | ${r.load}`);
}
console.log('\nwhen each step was done, from the page\'s opening: first call | answer of scan_plugins read | parsed | last of the start-up\'s three loads read | list painted');
for (const r of results) {
  for (const [label, p] of [['first launch', r.first], ['everyday start', r.everyday], ['everyday start, cache warm', r.reopened]]) {
    console.log(`${r.count}, ${label} | ${msText(p.firstCall)} | ${msText(p.scanAnswered)} | ${msText(p.scanParsed)} | ${msText(p.loadsAnswered)} | ${msText(p.total)}`);
  }
}
console.log('\neveryday start: plug-ins | first paint after the scan answer | of it, after the last start-up load | per keystroke, median (slowest)');
for (const r of results) {
  console.log(`${r.count} | ${msText(r.afterScan)} | ${msText(r.pageWork)} | ${msText(r.keystroke)} (${msText(r.slowestKeystroke)})`);
}
