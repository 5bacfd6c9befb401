// The page's host bridge, tried on stand-ins for both hosts: the window's script message
// handler and the loopback host's HTTP calls and event stream.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBridge } from '../../ui/src/bridge.js';

const tick = () => new Promise((resolve) => setImmediate(resolve));

// A window whose message handler answers each posted call through `answer(call)`.
function fakeWindow(answer) {
  const posted = [];
  const win = {
    alert: () => assert.fail('the browser alert must not be used in the window'),
    confirm: () => assert.fail('the browser confirm must not be used in the window'),
    webkit: {
      messageHandlers: {
        vosterly: {
          postMessage(text) {
            assert.equal(typeof text, 'string');
            const call = JSON.parse(text);
            posted.push(call);
            return answer(call);
          },
        },
      },
    },
  };
  return { win, posted };
}

class FakeEventSource {
  static last = null;
  constructor(url) {
    this.url = url;
    this.listeners = new Map();
    FakeEventSource.last = this;
  }
  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }
  fire(type, data) {
    for (const listener of this.listeners.get(type) ?? []) listener({ type, data });
  }
}

function fakeLoopback({ hash = '#token=s3cr%2Bt', respond } = {}) {
  const requests = [];
  const shown = [];
  const win = {
    location: { hash },
    EventSource: FakeEventSource,
    alert: (message) => shown.push(['alert', message]),
    confirm: (message) => (shown.push(['confirm', message]), true),
    prompt: (message) => (shown.push(['prompt', message]), '/Users/me/Plug-Ins'),
    async fetch(url, init) {
      requests.push({ url, init });
      const { status = 200, body } = respond ? respond(url, init) : { body: '{"ok":null}' };
      return { ok: status >= 200 && status < 300, status, text: async () => body };
    },
  };
  return { win, requests, shown };
}

test('window: a call posts {cmd, args} and resolves with the value of the ok envelope', async () => {
  const values = [null, false, 0, '', { tags: [], plugin_tags: {} }];
  for (const value of values) {
    const { win, posted } = fakeWindow(async () => JSON.stringify({ ok: value }));
    const bridge = createBridge(win);
    assert.equal(bridge.host, 'window');
    assert.deepEqual(await bridge.callCommand('get_tags', { a: 1 }), value);
    assert.deepEqual(posted, [{ cmd: 'get_tags', args: { a: 1 } }]);
  }
});

test('window: failures reject with the error text unchanged', async () => {
  const cases = [
    [JSON.stringify({ err: 'Command get_tags not found' }), 'Command get_tags not found'],
    [{ err: 'Failed to delete tag: gone' }, 'Failed to delete tag: gone'],
    ['not json', 'The host sent an answer that is not JSON'],
    ['{"value":1}', 'The host sent an answer without "ok" or "err"'],
  ];
  for (const [reply, text] of cases) {
    const { win } = fakeWindow(async () => reply);
    await assert.rejects(createBridge(win).callCommand('x'), (error) => error === text);
  }
  const { win } = fakeWindow(async () => {
    throw new Error('handler gone');
  });
  await assert.rejects(createBridge(win).callCommand('x'), (error) => error === 'handler gone');
});

test('window: every subscription gets each event until it is ended', async () => {
  let nextId = 7;
  const { win, posted } = fakeWindow(async ({ cmd }) =>
    JSON.stringify({ ok: cmd === 'event.listen' ? nextId++ : null }),
  );
  const bridge = createBridge(win);
  const first = [];
  const second = [];
  const endFirst = bridge.subscribeEvent('scan-progress', (event) => first.push(event.payload));
  bridge.subscribeEvent('scan-progress', (event) => second.push(event.payload));
  bridge.subscribeEvent('licenses-updated', () => assert.fail('wrong event delivered'));

  win.__vosterlyDeliver('scan-progress', { progress: 10, step: 'Reading' });
  endFirst();
  endFirst(); // ending twice is harmless
  win.__vosterlyDeliver('scan-progress', { progress: 20, step: 'Matching' });
  win.__vosterlyDeliver('license-import-progress', { progress: 1, step: 'x' });
  await tick();

  assert.deepEqual(first, [{ progress: 10, step: 'Reading' }]);
  assert.deepEqual(second, [
    { progress: 10, step: 'Reading' },
    { progress: 20, step: 'Matching' },
  ]);
  assert.deepEqual(
    posted.map(({ cmd, args }) => [cmd, args]),
    [
      ['event.listen', { event: 'scan-progress' }],
      ['event.listen', { event: 'scan-progress' }],
      ['event.listen', { event: 'licenses-updated' }],
      ['event.unlisten', { event: 'scan-progress', id: 7 }],
    ],
  );
});

test('window: a handler that throws does not keep the event from the others', async () => {
  const { win } = fakeWindow(async () => '{"ok":1}');
  const bridge = createBridge(win);
  const got = [];
  const originalError = console.error;
  console.error = () => {};
  try {
    bridge.subscribeEvent('scan-progress', () => {
      throw new Error('boom');
    });
    bridge.subscribeEvent('scan-progress', ({ payload }) => got.push(payload));
    win.__vosterlyDeliver('scan-progress', 5);
  } finally {
    console.error = originalError;
  }
  assert.deepEqual(got, [5]);
});

test('window: alert and confirm become the native panels', async () => {
  let answerConfirm;
  const { win, posted } = fakeWindow(({ cmd }) => {
    if (cmd === 'dialog.message') return new Promise(() => {}); // never answered
    return new Promise((resolve) => (answerConfirm = resolve));
  });
  createBridge(win);

  assert.equal(win.alert('Saved'), undefined); // returns at once although the panel never answers
  const answer = win.confirm('Delete 3 plugins?');
  assert.ok(answer instanceof Promise);
  answerConfirm(JSON.stringify({ ok: true }));
  assert.equal(await answer, true);
  assert.deepEqual(posted, [
    { cmd: 'dialog.message', args: { message: 'Saved' } },
    { cmd: 'dialog.confirm', args: { message: 'Delete 3 plugins?' } },
  ]);
});

test('window: a confirmation that fails counts as no', async () => {
  const { win } = fakeWindow(async () => JSON.stringify({ err: 'dialog.confirm is not permitted' }));
  const bridge = createBridge(win);
  const originalError = console.error;
  console.error = () => {};
  try {
    assert.equal(await bridge.confirm('Empty the bin?'), false);
  } finally {
    console.error = originalError;
  }
});

test('window: folder chooser and opening an address go to the shell plug-ins', async () => {
  const chosen = ['/Users/me/Plug-Ins', null];
  const { win, posted } = fakeWindow(async ({ cmd }) =>
    JSON.stringify({ ok: cmd === 'dialog.open' ? chosen.shift() : null }),
  );
  const bridge = createBridge(win);
  assert.equal(await bridge.choosePath({ directory: true, title: 'Select Folder' }), '/Users/me/Plug-Ins');
  assert.equal(await bridge.choosePath({ directory: true, title: 'Select Folder' }), null);
  await bridge.openExternal('https://example.com/shop');
  const folderCall = { directory: true, multiple: false, title: 'Select Folder', filters: [] };
  assert.deepEqual(posted, [
    { cmd: 'dialog.open', args: folderCall },
    { cmd: 'dialog.open', args: folderCall },
    { cmd: 'shell.open', args: { path: 'https://example.com/shop' } },
  ]);
});

test('loopback: a call posts the JSON arguments with the token and opens the envelope', async () => {
  const { win, requests } = fakeLoopback({
    respond: (url) =>
      url === '/ipc/get_tags'
        ? { body: '{"ok":{"tags":[],"plugin_tags":{}}}' }
        : { body: '{"err":"Command nope not found"}' },
  });
  const bridge = createBridge(win);
  assert.equal(bridge.host, 'loopback');
  assert.deepEqual(await bridge.callCommand('get_tags'), { tags: [], plugin_tags: {} });
  await assert.rejects(bridge.callCommand('nope', { x: [1] }), (e) => e === 'Command nope not found');

  assert.equal(requests[0].init.method, 'POST');
  assert.equal(requests[0].init.headers['X-Vosterly-Token'], 's3cr+t');
  assert.equal(requests[0].init.body, '{}');
  assert.equal(requests[1].url, '/ipc/nope');
  assert.equal(requests[1].init.body, '{"x":[1]}');
});

test('loopback: a refused call rejects with a text naming the status', async () => {
  const { win } = fakeLoopback({ hash: '', respond: () => ({ status: 403, body: 'Forbidden' }) });
  await assert.rejects(
    createBridge(win).callCommand('get_tags'),
    (e) => e === 'The host refused the call get_tags (HTTP 403)',
  );
});

test('loopback: events arrive from one stream, by name, as parsed JSON', async () => {
  const { win } = fakeLoopback();
  const bridge = createBridge(win);
  const first = [];
  const second = [];
  const endFirst = bridge.subscribeEvent('scan-progress', ({ payload }) => first.push(payload));
  const source = FakeEventSource.last;
  bridge.subscribeEvent('scan-progress', ({ payload }) => second.push(payload));
  bridge.subscribeEvent('licenses-updated', ({ payload }) => second.push(payload));
  assert.equal(FakeEventSource.last, source, 'one stream for all subscriptions');
  assert.equal(source.url, '/events?token=s3cr%2Bt');

  source.fire('scan-progress', '{"progress":5,"step":"Scanning"}');
  endFirst();
  source.fire('scan-progress', '{"progress":100,"step":"Done"}');
  source.fire('licenses-updated', 'null');
  assert.deepEqual(first, [{ progress: 5, step: 'Scanning' }]);
  assert.deepEqual(second, [
    { progress: 5, step: 'Scanning' },
    { progress: 100, step: 'Done' },
    null,
  ]);
});

test('loopback: a call made right after subscribing waits for the stream to open', async () => {
  const { win, requests } = fakeLoopback();
  const bridge = createBridge(win);
  bridge.subscribeEvent('scan-progress', () => {});
  const answer = bridge.callCommand('scan_plugins', { forceRescan: false });
  await tick();
  assert.equal(requests.length, 0, 'sent before the event stream was open');
  FakeEventSource.last.fire('open');
  assert.equal(await answer, null);
  assert.equal(requests.length, 1);
});

test("loopback: dialogs fall back to the browser's own, and the globals stay", async () => {
  const { win, requests, shown } = fakeLoopback();
  const originalAlert = win.alert;
  const bridge = createBridge(win);
  assert.equal(win.alert, originalAlert);

  bridge.alert('Done');
  assert.equal(await bridge.confirm('Sure?'), true);
  assert.equal(await bridge.choosePath({ directory: true, title: 'Select Bin Folder' }), '/Users/me/Plug-Ins');
  win.prompt = () => '';
  assert.equal(await createBridge(win).choosePath({ title: 'x' }), null, 'an empty answer is a cancel');
  await bridge.openExternal('https://example.com');

  assert.deepEqual(shown, [
    ['alert', 'Done'],
    ['confirm', 'Sure?'],
    ['prompt', 'Select Bin Folder'],
  ]);
  assert.deepEqual(
    requests.map(({ url, init }) => [url, init.body]),
    [['/ipc/shell.open', '{"path":"https://example.com"}']],
  );
});
