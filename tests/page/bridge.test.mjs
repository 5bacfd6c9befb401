// The page's host bridge, tried on stand-ins for both hosts: the window's script message
// handler and the loopback host's HTTP calls and event stream.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createBridge } from '../../ui/src/bridge.js';
import { createEventParser } from '../../ui/src/eventStream.js';
import { createScanFlows } from '../../ui/src/root/scanFlows.js';
import { rootReducer } from '../../ui/src/root/rootReducer.js';
import { initialRootState } from '../../ui/src/root/rootState.js';
import { createStore } from '../../ui/src/root/store.js';
import { documentWithStartCall, START_CALL } from '../../ui/src/startCall.js';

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

const bytes = (text) => new TextEncoder().encode(text);

// The loopback host's stand-in: calls answer through `respond`; every GET of /events opens a
// stream whose answer the test lets go with `openStream` and then feeds with `send`.
// `eventStatus` is the status of every opening of the stream, or a list of them, one per opening
// (200 past its end).
function fakeLoopback({ hash = '#token=s3cr%2Bt', respond, eventStatus = 200 } = {}) {
  const statusOf = (opening) => (Array.isArray(eventStatus) ? (eventStatus[opening] ?? 200) : eventStatus);
  let openings = 0;
  const requests = [];
  const shown = [];
  const timers = [];
  const streams = [];
  const pendingOpens = [];
  const win = {
    location: { hash },
    alert: (message) => shown.push(['alert', message]),
    confirm: (message) => (shown.push(['confirm', message]), true),
    prompt: (message) => (shown.push(['prompt', message]), '/Users/me/Plug-Ins'),
    setTimeout: (run, ms) => timers.push({ run, ms }),
    async fetch(url, init) {
      const request = { url, init, read: false };
      requests.push(request);
      if (url.startsWith('/events')) {
        await new Promise((resolve) => pendingOpens.push(resolve));
        const body = new ReadableStream({ start: (controller) => streams.push(controller) });
        const status = statusOf(openings++);
        return { ok: status === 200, status, body };
      }
      const { status = 200, body } = respond ? respond(url, init) : { body: '{"ok":null}' };
      const blob = async () => ((request.read = true), { text: async () => body });
      return { ok: status >= 200 && status < 300, status, blob };
    },
  };
  const openStream = async () => {
    while (pendingOpens.length === 0) await tick();
    pendingOpens.shift()();
    await tick();
  };
  const send = async (text) => {
    streams.at(-1).enqueue(typeof text === 'string' ? bytes(text) : text);
    await tick();
  };
  const endStream = async () => {
    streams.at(-1).close();
    await tick();
    await tick();
  };
  return { win, requests, shown, timers, openStream, send, endStream };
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

test('window: folder chooser and opening an address go to the shell extensions', async () => {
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

test('an answer in two steps: in and no error at once, its value when asked for', async () => {
  const replies = {
    good: '{"ok":{"plugins":[1,2]}}',
    broken: '{"ok":{"plugins":[1,',
    failed: '{"err":"Failed to read plugins: disk"}',
    spaced: '{ "ok": 3 }',
  };
  const loopback = fakeLoopback({ respond: (url) => ({ body: replies[url.slice('/ipc/'.length)] }) });
  const window = fakeWindow(async ({ cmd }) => replies[cmd]);
  for (const bridge of [createBridge(loopback.win), createBridge(window.win)]) {
    assert.deepEqual((await bridge.receiveCommand('good'))(), { plugins: [1, 2] });
    // Known to be a success by its first bytes; that it does not parse shows when it is opened.
    const broken = await bridge.receiveCommand('broken');
    assert.throws(broken, (error) => error === 'The host sent an answer that is not JSON');
    await assert.rejects(bridge.receiveCommand('failed'), (error) => error === 'Failed to read plugins: disk');
    assert.equal((await bridge.receiveCommand('spaced'))(), 3);
  }
});

test('loopback: a refused call rejects with a text naming the status', async () => {
  const { win } = fakeLoopback({ hash: '', respond: () => ({ status: 403, body: 'Forbidden' }) });
  await assert.rejects(
    createBridge(win).callCommand('get_tags'),
    (e) => e === 'The host refused the call get_tags (HTTP 403)',
  );
});

test('loopback: events arrive from one stream, by name, as parsed JSON', async () => {
  const { win, requests, openStream, send } = fakeLoopback();
  const bridge = createBridge(win);
  const first = [];
  const second = [];
  const endFirst = bridge.subscribeEvent('scan-progress', ({ payload }) => first.push(payload));
  bridge.subscribeEvent('scan-progress', ({ payload }) => second.push(payload));
  bridge.subscribeEvent('licenses-updated', ({ payload }) => second.push(payload));
  await openStream();
  assert.deepEqual(
    requests.map((request) => request.url),
    ['/events?token=s3cr%2Bt'],
    'one stream for all subscriptions',
  );

  await send(': connected\n\nevent: scan-progress\ndata: {"progress":5,"step":"Scanning"}\n\n');
  endFirst();
  // Several events in one piece of the stream, one of them split across two pieces.
  await send('event: scan-progress\ndata: {"progress":100,"step":"Done"}\n\nevent: licenses-upd');
  await send('ated\ndata: null\n\nevent: license-import-progress\ndata: {"progress":1}\n\n');
  assert.deepEqual(first, [{ progress: 5, step: 'Scanning' }]);
  assert.deepEqual(second, [
    { progress: 5, step: 'Scanning' },
    { progress: 100, step: 'Done' },
    null,
  ]);
});

test('loopback: a call made right after subscribing waits for the stream to open', async () => {
  const { win, requests, openStream } = fakeLoopback();
  const bridge = createBridge(win);
  bridge.subscribeEvent('scan-progress', () => {});
  const answer = bridge.callCommand('scan_plugins', { forceRescan: false });
  await tick();
  assert.deepEqual(requests.map((request) => request.url), ['/events?token=s3cr%2Bt'], 'sent before the event stream was open');
  await openStream();
  assert.equal(await answer, null);
  assert.deepEqual(requests.map((request) => request.url), ['/events?token=s3cr%2Bt', '/ipc/scan_plugins']);
});

// The document's own script, which sends the start-up's first call before the page script runs,
// with the call written in as the build writes it.
function runDocumentStart(win) {
  const document = documentWithStartCall(readFileSync(new URL('../../ui/index.html', import.meta.url), 'utf8'));
  const scripts = [...document.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((match) => match[1]);
  const start = scripts.filter((script) => script.includes('scan_plugins'));
  assert.equal(start.length, 1);
  new Function('window', start[0])(win);
}

test('loopback: the document sends scan_plugins once its event stream is open, and the bridge takes both over', async () => {
  const { win, requests, openStream, send } = fakeLoopback({
    respond: (url, init) => ({ body: url === '/ipc/scan_plugins' ? `{"ok":{"plugins":[${init.body}]}}` : '{"ok":null}' }),
  });
  runDocumentStart(win);
  await tick();
  assert.deepEqual(requests.map((request) => request.url), ['/events?token=s3cr%2Bt'], 'sent before the event stream was open');
  assert.equal(requests[0].init.headers.Accept, 'text/event-stream');
  await openStream();
  // Progress sent before the page script subscribed waits in the stream.
  await send(': connected\n\nevent: scan-progress\ndata: {"progress":5,"step":"Scanning"}\n\n');
  assert.deepEqual(requests.map((request) => request.url), ['/events?token=s3cr%2Bt', '/ipc/scan_plugins']);
  assert.equal(requests[1].init.method, 'POST');
  assert.equal(requests[1].init.headers['X-Vosterly-Token'], 's3cr+t');
  assert.equal(requests[1].init.headers['Content-Type'], 'application/json');
  assert.equal(requests[1].init.body, '{"forceRescan":false}');
  // Its answer is read as it arrives, not first when the page script asks for it.
  assert.equal(requests[1].read, true);

  const bridge = createBridge(win);
  const progress = [];
  bridge.subscribeEvent('scan-progress', ({ payload }) => progress.push(payload));
  // Another call of the same name but other arguments is a call of its own.
  assert.deepEqual(await bridge.callCommand('scan_plugins', { forceRescan: true }), { plugins: [{ forceRescan: true }] });
  assert.deepEqual(await bridge.callCommand('scan_plugins', { forceRescan: false }), { plugins: [{ forceRescan: false }] });
  await send('event: scan-progress\ndata: {"progress":100,"step":"Done"}\n\n');
  assert.deepEqual(progress, [{ progress: 5, step: 'Scanning' }, { progress: 100, step: 'Done' }]);
  assert.deepEqual(
    requests.map((request) => [request.url, request.init?.body]),
    [
      ['/events?token=s3cr%2Bt', undefined],
      ['/ipc/scan_plugins', '{"forceRescan":false}'],
      ['/ipc/scan_plugins', '{"forceRescan":true}'],
    ],
    'one stream, and the same call not sent twice',
  );
  // Taken once: the next such call goes out again.
  await bridge.callCommand('scan_plugins', { forceRescan: false });
  assert.equal(requests.length, 4);
});

test('loopback: a document call that cannot reach the host rejects as any call does', async () => {
  const { win, openStream } = fakeLoopback();
  const fetch = win.fetch;
  win.fetch = (url, init) => (url.startsWith('/ipc/') ? Promise.reject(new TypeError('Failed to fetch')) : fetch(url, init));
  runDocumentStart(win);
  await openStream();
  const bridge = createBridge(win);
  await assert.rejects(
    bridge.receiveCommand('scan_plugins', { forceRescan: false }),
    (error) => error === 'The host cannot be reached: Failed to fetch',
  );
});

test('loopback: a start sends one scan_plugins, the document\'s, whose answer the page root takes', async () => {
  const { win, requests, openStream } = fakeLoopback({
    respond: (url) => ({ body: url === '/ipc/scan_plugins' ? '{"ok":{"plugins":[{"id":"a"}],"errors":[]}}' : '{"ok":null}' }),
  });
  runDocumentStart(win);
  await openStream();
  const bridge = createBridge(win);
  const store = createStore(initialRootState(), rootReducer);
  const flows = createScanFlows({ bridge, get: store.get, dispatch: store.dispatch, schedule: () => {}, splash: { complete() {}, hide() {} } });
  await flows.startUp();
  assert.deepEqual(store.get().plugins, [{ id: 'a' }]);
  const scans = requests.filter((request) => request.url === `/ipc/${START_CALL.name}`);
  assert.deepEqual(scans.map((request) => request.init.body), [JSON.stringify(START_CALL.args)]);
});

test('the build writes the one start call into the document, and refuses a document without its place', () => {
  const html = '<script>var start = /*START_CALL*/null;</script>';
  assert.equal(documentWithStartCall(html), '<script>var start = {"name":"scan_plugins","args":{"forceRescan":false}};</script>');
  assert.throws(() => documentWithStartCall('<script>var start = null;</script>'), /exactly once/);
  assert.throws(() => documentWithStartCall(html + html), /exactly once/);
});

test('loopback: an answer that breaks off rejects with a text, not the browser\'s TypeError', async () => {
  for (const fromDocument of [false, true]) {
    const { win, openStream } = fakeLoopback();
    const fetch = win.fetch;
    win.fetch = async (url, init) => {
      const response = await fetch(url, init);
      if (!url.startsWith('/ipc/')) return response;
      return { ...response, blob: async () => { throw new TypeError('network error'); } };
    };
    if (fromDocument) runDocumentStart(win);
    const bridge = createBridge(win);
    if (fromDocument) await openStream();
    await assert.rejects(
      bridge.callCommand(START_CALL.name, START_CALL.args),
      (error) => error === 'The answer to scan_plugins broke off: network error',
      fromDocument ? 'the document\'s call' : 'a call of the page',
    );
  }
});

test('window: the document sends nothing, the page script makes the first call itself', async () => {
  const { win, posted } = fakeWindow(async () => '{"ok":{"plugins":[]}}');
  win.fetch = () => assert.fail('the window has no loopback host to fetch from');
  runDocumentStart(win);
  assert.equal(win.__vosterlyStarted, undefined);
  assert.deepEqual(await createBridge(win).callCommand('scan_plugins', { forceRescan: false }), { plugins: [] });
  assert.deepEqual(posted, [{ cmd: 'scan_plugins', args: { forceRescan: false } }]);
});

test("loopback: once the stream is open a call leaves in its caller's own turn", async () => {
  const { win, requests, openStream } = fakeLoopback();
  const bridge = createBridge(win);
  bridge.subscribeEvent('scan-progress', () => {});
  await openStream();
  const answers = ['get_tags', 'get_action_log'].map((name) => bridge.callCommand(name));
  // Sent before anything else runs, as the start-up's loads must be while the page parses the list.
  assert.deepEqual(requests.map((request) => request.url), ['/events?token=s3cr%2Bt', '/ipc/get_tags', '/ipc/get_action_log']);
  assert.deepEqual(await Promise.all(answers), [null, null]);
});

test('loopback: a stream that ends is opened again after the delay it last asked for; a refused one is not', async () => {
  const { win, requests, timers, openStream, send, endStream } = fakeLoopback();
  const got = [];
  createBridge(win).subscribeEvent('scan-progress', ({ payload }) => got.push(payload));
  await openStream();
  await endStream();
  assert.deepEqual(timers.map((timer) => timer.ms), [3000]);
  timers.shift().run();
  await openStream();
  await send('retry: 250\n\nevent: scan-progress\ndata: 7\n\n');
  await endStream();
  assert.deepEqual(timers.map((timer) => timer.ms), [250]);
  assert.deepEqual(got, [7]);
  assert.equal(requests.length, 2);

  const refused = fakeLoopback({ eventStatus: 403 });
  createBridge(refused.win).subscribeEvent('scan-progress', () => {});
  await refused.openStream();
  await tick();
  assert.deepEqual(refused.timers, []);
});

test('loopback: a stream refused while the host holds every stream it may (503) is tried again after a growing pause, and then delivers', async () => {
  const { win, timers, openStream, send, endStream } = fakeLoopback({ eventStatus: [503, 503, 503, 200, 503] });
  const got = [];
  createBridge(win).subscribeEvent('scan-progress', ({ payload }) => got.push(payload));
  const pauses = [];
  for (let refusal = 0; refusal < 3; refusal++) {
    await openStream();
    await tick();
    pauses.push(...timers.map((timer) => timer.ms));
    timers.shift().run();
  }
  assert.deepEqual(pauses, [1000, 2000, 4000]);
  await openStream();
  await send('event: scan-progress\ndata: 9\n\n');
  assert.deepEqual(got, [9]);
  // Once a stream was had, the pause starts short again.
  await endStream();
  timers.shift().run();
  await openStream();
  await tick();
  assert.deepEqual(timers.map((timer) => timer.ms), [1000]);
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

test('the event stream reads as EventSource reads it, however it is cut into pieces', () => {
  const stream = [
    ': connected',
    '',
    'event: scan-progress',
    'data: {"progress":5,"step":"Gr\u00fc\u00dfe"}',
    '',
    'data: first line',
    'data:second line',
    'id: 4',
    'unknown: field',
    '',
    'event: empty',
    'data',
    '',
    'event: no data',
    '',
    ': ping',
    'event: last',
    'data: x',
    '',
  ];
  const expected = [
    ['scan-progress', '{"progress":5,"step":"Gr\u00fc\u00dfe"}'],
    ['message', 'first line\nsecond line'],
    ['empty', ''],
    ['last', 'x'],
  ];
  for (const lineEnd of ['\n', '\r\n', '\r']) {
    const encoded = bytes(stream.join(lineEnd) + lineEnd + 'event: cut\ndata: unfinished');
    // Whole, cut once at every place (inside a line break, inside a two-byte letter), and a byte at a time.
    const cuts = [[]];
    for (let at = 1; at < encoded.length; at++) cuts.push([at]);
    cuts.push([...encoded.keys()].slice(1));
    for (const cut of cuts) {
      const events = [];
      const parser = createEventParser((name, data) => events.push([name, data]));
      const decoder = new TextDecoder();
      let from = 0;
      for (const at of [...cut, encoded.length]) {
        parser.push(decoder.decode(encoded.subarray(from, at), { stream: true }));
        from = at;
      }
      assert.deepEqual(events, expected, `line end ${JSON.stringify(lineEnd)}, cut at ${cut.length > 3 ? 'every byte' : cut}`);
    }
  }
});
