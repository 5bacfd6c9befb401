// What every end-to-end test of the page stands on: a temporary home holding a plug-in library
// made by the test, fake tools first on PATH, vosterly-serve started with that home, and Debian's
// chromium driven by playwright-core against the address it prints. Native panels of the window
// are the browser's own dialogs here: a test answers them in advance with `answerDialogs`, and
// a panel it did not answer fails it (an error alert no check looks at would pass otherwise).
//
//   const session = await startSession(t, { library: [{ name: 'Delay', format: 'VST3' }] });
//   await session.openPage();
//   await session.page.getByText('Delay').click();
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export const chromiumPath = '/usr/bin/chromium';
const serveProgram = process.env.VOSTERLY_E2E_SERVE;
const uiDir = process.env.VOSTERLY_E2E_UI_DIR;
export const shotsDir = process.env.VOSTERLY_E2E_SHOTS ?? path.join(tmpdir(), 'vosterly-e2e-shots');

// The user's own plug-in folder of each format, under HOME.
export const USER_FOLDERS = {
  AU: 'Library/Audio/Plug-Ins/Components',
  VST: 'Library/Audio/Plug-Ins/VST',
  VST3: 'Library/Audio/Plug-Ins/VST3',
  AAX: 'Library/Application Support/Avid/Audio/Plug-Ins',
};
const EXTENSIONS = { AU: 'component', VST: 'vst', VST3: 'vst3', AAX: 'aaxplugin' };

function xmlEscape(text) {
  return String(text).replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
}

// An Info.plist naming the bundle. The scanner takes an Audio Unit's maker from its component
// description and any other bundle's from its identifier ("com.<maker>.<name>").
function infoPlist({ name, version, identifier, format, manufacturer }) {
  const entries = [
    ['CFBundleName', `<string>${xmlEscape(name)}</string>`],
    ['CFBundleShortVersionString', `<string>${xmlEscape(version)}</string>`],
    ['CFBundleIdentifier', `<string>${xmlEscape(identifier)}</string>`],
  ];
  if (format === 'AU' && manufacturer) {
    entries.push(['AudioComponents', `<array><dict><key>manufacturer</key><string>${xmlEscape(manufacturer)}</string></dict></array>`]);
  }
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
    '<plist version="1.0"><dict>',
    ...entries.map(([key, value]) => `<key>${key}</key>${value}`),
    '</dict></plist>',
  ].join('\n');
}

// Writes one bundle into the user's folder of its format, or into `folder`; answers its path.
// `size` adds a resource file of that many bytes, `modified` (a Date) sets the bundle folder's
// time, and `disabled` gives it the ".disabled" name.
export function writeBundle(home, fixture) {
  const format = fixture.format ?? 'VST3';
  const name = fixture.name;
  const fileStem = fixture.fileName ?? name;
  const manufacturer = fixture.manufacturer ?? 'acme';
  const identifier = fixture.identifier ?? `com.${manufacturer.replaceAll(/[^A-Za-z0-9]/g, '')}.${fileStem.replaceAll(/[^A-Za-z0-9]/g, '')}`;
  const folder = fixture.folder ?? path.join(home, USER_FOLDERS[format]);
  const bundle = path.join(folder, `${fileStem}.${EXTENSIONS[format]}${fixture.disabled ? '.disabled' : ''}`);
  mkdirSync(path.join(bundle, 'Contents', 'Resources'), { recursive: true });
  writeFileSync(path.join(bundle, 'Contents', 'Info.plist'), infoPlist({ name, version: fixture.version ?? '1.0.0', identifier, format, manufacturer }));
  if (fixture.size) writeFileSync(path.join(bundle, 'Contents', 'Resources', 'data.bin'), Buffer.alloc(fixture.size, 7));
  if (fixture.modified) utimesSync(bundle, fixture.modified, fixture.modified);
  return bundle;
}

// A tool that records each call's arguments as one JSON line in `<home>/tool-calls.log` and
// succeeds; `script` replaces its body (a /bin/sh script, "$@" its arguments).
function writeFakeTool(binDir, logFile, name, script) {
  const file = path.join(binDir, name);
  const record = `printf '%s\\n' "$(printf '%s\\037' ${JSON.stringify(name)} "$@")" >> ${JSON.stringify(logFile)}`;
  writeFileSync(file, `#!/bin/sh\n${record}\n${script ?? 'exit 0'}\n`);
  chmodSync(file, 0o755);
}

// A private /Library for the host, for the system-folder branches: under the lock every private
// /Library on the machine takes, a mount namespace of its own with a tmpfs on /Library, filled
// from the folder the test staged before the host starts. These machines have no /Library, and
// making the mount point is not namespaced: it is made for the run and removed after it, only
// when made here (rmdir: only when empty).
const PRIVATE_LIBRARY_RUN = [
  // A handled TERM (not an ignored one) lets the clean-up below run once the host has ended;
  // this shell ends last, so the lock and the mount point are gone when its exit is seen.
  "trap 'true' TERM",
  'exec 9>/tmp/vosterly-private-library.lock',
  'flock 9',
  'made=',
  '[ -d /Library ] || { mkdir /Library && made=1; }',
  `unshare -m --propagation private sh -c 'mount -t tmpfs -o mode=0755 vosterly-library /Library && cp -R "$2/." /Library/ && exec "$1"' sh "$1" "$2"`,
  'status=$?',
  '[ -n "$made" ] && rmdir /Library',
  'exit $status',
].join('\n');

function startServe(home, env, systemStage) {
  const options = { env: { ...process.env, ...env, HOME: home }, stdio: ['ignore', 'pipe', 'pipe'] };
  const child = systemStage
    ? spawn('sh', ['-c', PRIVATE_LIBRARY_RUN, 'sh', serveProgram, systemStage], { ...options, detached: true })
    : spawn(serveProgram, [], options);
  // The wrapped host runs in a process group of its own, which is ended as a whole.
  const stop = () => (systemStage ? process.kill(-child.pid, 'SIGTERM') : child.kill('SIGTERM'));
  const ended = new Promise((resolve) => child.once('exit', resolve));
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const address = new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const match = /^Vosterly is at (http:\/\/127\.0\.0\.1:\d+\/index\.html#token=([0-9a-f]{64}))$/.exec(line);
      if (match) resolve({ url: match[1], token: match[2] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`vosterly-serve ended with ${code}: ${errors}`)));
    // Generous, for a busy machine; it keeps no test's process alive once the address is in.
    setTimeout(() => reject(new Error('vosterly-serve printed no address')), 60000).unref();
  });
  return { child, address, errors: () => errors, stop, ended };
}

export function browserMissing() {
  return !existsSync(chromiumPath);
}

export function privateLibraryMissing() {
  return process.getuid?.() !== 0;
}

// Fakes every session gets: the file manager's reveal records its arguments, and the
// administrator prompt is refused, so that a prompt no test asked for shows as a cancelled one.
// A test that wants a prompt passes its own `osascript`.
const DEFAULT_FAKES = {
  'vosterly-reveal': 'exit 0',
  osascript: 'echo "execution error: User canceled. (-128)" >&2; exit 1',
};

// `systemLibrary` lists bundles of the system folders (under /Library): the host then runs with a
// private /Library holding them (root only; `privateLibraryMissing` says when it cannot).
export async function startSession(t, { library = [], systemLibrary = [], fakes = {}, files = {}, shotPrefix = 'e2e', viewport = { width: 1200, height: 800 } } = {}) {
  const require = createRequire(path.join(uiDir, 'package.json'));
  const { chromium } = require('playwright-core');

  const home = mkdtempSync(path.join(tmpdir(), 'vosterly-e2e-home-'));
  const profile = mkdtempSync(path.join(tmpdir(), 'vosterly-e2e-profile-'));
  const binDir = path.join(home, '.fake-bin');
  const toolLog = path.join(home, 'tool-calls.log');
  mkdirSync(binDir, { recursive: true });
  mkdirSync(shotsDir, { recursive: true });
  for (const folder of Object.values(USER_FOLDERS)) mkdirSync(path.join(home, folder), { recursive: true });
  const bundles = library.map((fixture) => writeBundle(home, fixture));
  const systemStage = systemLibrary.length > 0 ? path.join(home, '.system-library') : null;
  for (const fixture of systemLibrary) {
    // The system folder of a format is the user's one without the home in front.
    writeBundle(home, { ...fixture, folder: path.join(systemStage, USER_FOLDERS[fixture.format ?? 'VST3'].replace(/^Library\//, '')) });
  }
  for (const [relative, content] of Object.entries(files)) {
    const file = path.join(home, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, content);
  }
  for (const [name, script] of Object.entries({ ...DEFAULT_FAKES, ...fakes })) writeFakeTool(binDir, toolLog, name, script);

  const hostEnv = { PATH: `${binDir}:${process.env.PATH}` };
  let serve = startServe(home, hostEnv, systemStage);
  let context;
  // Panels that came with no answer waiting for them; each fails the test once it has ended.
  const unexpectedDialogs = [];
  t.after(async () => {
    await context?.close().catch(() => {});
    if (serve.child.exitCode === null && serve.child.signalCode === null) {
      serve.stop();
      await serve.ended;
    }
    rmSync(home, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
    if (unexpectedDialogs.length > 0) {
      const panels = unexpectedDialogs.map(({ type, message }) => `${type} "${message}"`).join(', ');
      throw new Error(`native panels the test did not expect: ${panels}`);
    }
  });

  let { url, token } = await serve.address;
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport,
    locale: 'en-US',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  // Generous: several browsers may share a busy machine while the tests run in parallel.
  page.setDefaultTimeout(30000);
  page.setDefaultNavigationTimeout(60000);

  let marks = 0;
  const session = {
    home,
    page,
    url,
    bundles,
    pageErrors: [],
    consoleErrors: [],
    calls: [],
    dialogs: [],
    dialogAnswers: [],
    serveErrors: () => serve.errors(),
    serveRunning: () => serve.child.exitCode === null,
    // Resolves with the host's exit status once it has ended.
    hostExit: () => serve.ended,

    // A new host on the same home, after the first has ended; the page goes to its address.
    async startHostAgain() {
      serve = startServe(home, hostEnv, systemStage);
      ({ url, token } = await serve.address);
      session.url = url;
      await session.openPage();
    },

    // Loads the page (again) and waits until its start-up has finished, the splash is gone and
    // the host has answered the page's event stream: a call's progress reaches the page only
    // once its stream is open, and the page waits for that only a moment before a call.
    async openPage() {
      const streamAnswered = page.waitForResponse((response) => new URL(response.url()).pathname === '/events', { timeout: 60000 });
      streamAnswered.catch(() => {});  // awaited below; a failed loading is the failure to report
      // The address carries the token after "#": going to it again would only move to the
      // fragment, so a second opening reloads.
      if (page.url() === url) await page.reload({ waitUntil: 'domcontentloaded' });
      else await page.goto(url, { waitUntil: 'domcontentloaded' });
      await page.locator('#vy-splash').waitFor({ state: 'detached', timeout: 60000 });
      await streamAnswered;
    },

    // Answers for the next native panels, in order: true or false for a confirmation, a text for
    // a chooser (a prompt here), true for a message (an alert) the test expects. A panel without
    // an answer waiting is dismissed and fails the test.
    answerDialogs(...answers) {
      session.dialogAnswers.push(...answers);
    },

    // A call straight to the back end, as a test's own set-up or check.
    async ipc(name, args = {}) {
      const response = await fetch(new URL(`/ipc/${name}`, url), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Vosterly-Token': token },
        body: JSON.stringify(args),
      });
      const envelope = await response.json();
      if (Object.hasOwn(envelope, 'err')) throw new Error(`${name}: ${envelope.err}`);
      return envelope.ok;
    },

    // The database's record of the plug-in of that name, or undefined.
    async stored(name) {
      const { plugins } = await session.ipc('refresh_plugins_from_db');
      return plugins.find((plugin) => plugin.name === name);
    },

    // Waits for the result banner (or, with `red`, the error banner) to read `text`, in the
    // colour `tone` when one is given, and answers that banner: the text and the colour are
    // checked on one element at one moment, since a timed banner may be gone a moment later.
    async banner(text, { red = false, tone } = {}) {
      const kind = `[data-testid="${red ? 'error-banner' : 'result-banner'}"]`;
      const banner = page.locator(tone ? `${kind}[data-tone="${tone}"]` : kind).filter({ hasText: text });
      await banner.waitFor();
      return banner;
    },

    // Waits until the result banner (or, with `red`, the error banner) shows nothing. A timed
    // banner's clearing empties it whatever it shows by then, so a test that reads the banner of
    // its next action first lets the last timed one go.
    async bannerGone({ red = false } = {}) {
      await page.getByTestId(red ? 'error-banner' : 'result-banner').waitFor({ state: 'detached' });
    },

    // The calls a fake tool received, each as its argument list.
    toolCalls(name) {
      if (!existsSync(toolLog)) return [];
      return readFileSync(toolLog, 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((line) => line.split('\u001f').slice(0, -1))
        .filter(([tool]) => tool === name)
        .map(([, ...args]) => args);
    },

    // Resolves once every call the page has sent so far is in `calls`: the page sends a request
    // of its own after them, and the browser reports requests in the order they leave. A check
    // that an action called nothing waits for this, not for a while.
    async callsSeen() {
      const mark = `/vite.svg?seen=${(marks += 1)}`;
      const seen = page.waitForRequest((request) => request.url().endsWith(mark));
      await page.evaluate((address) => fetch(address, { cache: 'no-store' }).then(() => {}, () => {}), mark);
      await seen;
    },

    // Gives the window another size and waits until the page has laid itself out for it.
    async resize(size) {
      await page.setViewportSize(size);
      await layoutSettled(page, size);
    },

    async shot(name) {
      await page.screenshot({ path: path.join(shotsDir, `${shotPrefix}-${name}.png`) });
    },

    row(name) {
      return page.locator('[data-testid="plugin-row"]').filter({ has: page.locator('[data-testid="plugin-name"]', { hasText: new RegExp(`^${escapeRegExp(name)}$`) }) });
    },

    async rowNames() {
      return page.locator('[data-testid="plugin-row"] [data-testid="plugin-name"]').allTextContents();
    },
  };

  page.on('pageerror', (error) => session.pageErrors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') session.consoleErrors.push(message.text());
  });
  page.on('request', (request) => {
    const address = new URL(request.url());
    if (address.pathname.startsWith('/ipc/')) session.calls.push({ name: address.pathname.slice(5), args: safeJson(request.postData()) });
  });
  page.on('dialog', async (dialog) => {
    session.dialogs.push({ type: dialog.type(), message: dialog.message() });
    const answer = session.dialogAnswers.shift();
    if (answer === undefined) unexpectedDialogs.push({ type: dialog.type(), message: dialog.message() });
    if (answer === undefined || answer === false) await dialog.dismiss();
    else if (typeof answer === 'string') await dialog.accept(answer);
    else await dialog.accept();
  });
  return session;
}

function safeJson(text) {
  try {
    return JSON.parse(text ?? 'null');
  } catch {
    return text;
  }
}

export function escapeRegExp(text) {
  return text.replaceAll(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Polls until `check` answers something truthy; answers it.
export async function eventually(check, { timeout = 30000, interval = 100, message = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${message}: ${last}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Waits until the window has the size and the page's marked parts (every element with a
// data-testid) keep their places over two frames in a row: the list's rows are drawn for the new
// size, which takes a measurement and a render after the window's own change.
export async function layoutSettled(page, { width, height }) {
  await page.waitForFunction((want) => window.innerWidth === want.width && window.innerHeight === want.height, { width, height });
  const settled = await page.evaluate(async () => {
    const places = () =>
      JSON.stringify([...document.querySelectorAll('[data-testid]')].map((element) => {
        const box = element.getBoundingClientRect();
        return [element.dataset.testid, box.x, box.y, box.width, box.height];
      }));
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    let last = places();
    for (let tries = 0; tries < 200; tries++) {
      await frame();
      await frame();
      const now = places();
      if (now === last) return true;
      last = now;
    }
    return false;
  });
  if (!settled) throw new Error(`the page kept moving at ${width} x ${height}`);
}

// Holds the page's next call of `name` until `release` is called; `sent` resolves once it left.
export async function holdNext(page, name) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let sent;
  const left = new Promise((resolve) => (sent = resolve));
  const pattern = `**/ipc/${name}`;
  await page.route(
    pattern,
    async (route) => {
      sent();
      await released;
      await route.continue();
    },
    { times: 1 },
  );
  return { sent: left, release };
}
