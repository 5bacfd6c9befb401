// The page's start in a real browser against the loopback host: the splash shows while the
// start-up loads the list and the dashboard data, then goes, and the fixture library is listed
// by name; the start asks for the list once, and the document's own start-up script is what
// asks. An answer that breaks off on its way shows the bridge's text, not the browser's
// TypeError. Screenshots of each step land in the build tree for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { browserMissing, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY, NAMES_BY_NAME } from './fixture_library.mjs';

test('the splash shows, the start-up loads the library, the splash goes', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'start' });
  const { page } = session;
  // Which script sent each call, from the browser's own record of who made a request: the
  // document's start-up script has the document's address, the page script its own file's.
  const senders = [];
  const browser = await page.context().newCDPSession(page);
  browser.on('Network.requestWillBeSent', ({ request, initiator }) => {
    const { pathname } = new URL(request.url);
    if (pathname.startsWith('/ipc/')) senders.push({ name: pathname.slice('/ipc/'.length), script: senderOf(initiator) });
  });
  await browser.send('Network.enable');

  // The document's own splash is there before the script has run.
  await page.goto(session.url, { waitUntil: 'commit' });
  await page.locator('#vy-splash').waitFor({ state: 'visible' });
  await session.shot('1-splash');

  await page.locator('#vy-splash').waitFor({ state: 'detached', timeout: 60000 });
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  await session.shot('2-list');

  assert.deepEqual(await session.rowNames(), NAMES_BY_NAME);
  assert.equal(await page.getByTestId('plugin-count').textContent(), '5');
  assert.equal(await page.getByTestId('filter-chip').locator('span').first().textContent(), 'All Plugins');

  // The scan answered first, then the five loads went out together.
  const names = session.calls.map((call) => call.name);
  assert.equal(names[0], 'scan_plugins');
  assert.deepEqual(session.calls[0].args, { forceRescan: false });
  // The document's own script sent it, and the page took its answer over.
  assert.equal(names.filter((name) => name === 'scan_plugins').length, 1, names.join(', '));
  const documentAddress = Object.assign(new URL(session.url), { hash: '' }).href;
  const sentBy = Object.fromEntries(senders.map(({ name, script }) => [name, script]));
  assert.equal(sentBy.scan_plugins, documentAddress, "scan_plugins was sent by the document's start-up script");
  assert.match(sentBy.get_tags, /\/assets\/index-[^/]*\.js$/, 'the page script sent its own calls');
  for (const name of ['find_non_standard_plugins', 'get_disk_usage', 'get_format_coverage', 'get_tags', 'get_action_log']) {
    assert.ok(names.includes(name), `${name} was called: ${names.join(', ')}`);
  }
  assert.ok(existsSync(path.join(session.home, 'Library/Application Support/Vosterly/vosterly.db')));
  assert.deepEqual(session.pageErrors, []);
  assert.ok(session.serveRunning(), session.serveErrors());
});

// The address of the script at the top of the stack that made a request (for a request made in a
// promise's callback, the stack may hold only the frames of the callback's own turn).
function senderOf(initiator) {
  for (let stack = initiator.stack; stack; stack = stack.parent) {
    if (stack.callFrames.length > 0) return stack.callFrames[0].url;
  }
  return initiator.url ?? initiator.type;
}

// A stand-in for a host whose answers break off: the head and a piece of the body, then the
// connection drops.
async function breakingHost(t) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '5000' });
    response.write('{"ok":[');
    setTimeout(() => response.socket.destroy(), 50);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return (route) => route.continue({ url: `http://127.0.0.1:${server.address().port}${new URL(route.request().url()).pathname}` });
}

test("an answer that breaks off shows the bridge's own text", async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'start-broken' });
  const { page } = session;
  const breakOff = await breakingHost(t);

  await t.test("the document's start-up call", async () => {
    await page.route('**/ipc/scan_plugins', breakOff);
    await session.openPage();
    await session.banner('The answer to scan_plugins broke off: ', { red: true });
    await session.shot('start');
    await page.unroute('**/ipc/scan_plugins');
  });

  await t.test('a call of the page', async () => {
    await session.openPage();
    await page.route('**/ipc/toggle_plugin', breakOff);
    await session.row('Vital').getByRole('switch').click();
    await session.banner('The answer to toggle_plugin broke off: ', { red: true });
  });

  assert.deepEqual(session.pageErrors, []);
});
