// The one module that talks to the host. Nothing else in the page knows whether it runs in the
// desktop window (a script message handler that answers with a promise) or in the loopback host
// (HTTP calls and a server-sent event stream guarded by a token). Both answer every call with
// the envelope {"ok": VALUE} or {"err": "TEXT"}.

import { openEventStream } from './eventStream.js';

const EVENTS_OPEN_WAIT_MS = 1500;

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// Resolves with the command's value or rejects with its error text, unchanged.
function openEnvelope(envelope) {
  if (typeof envelope === 'string') {
    try {
      envelope = JSON.parse(envelope);
    } catch {
      throw 'The host sent an answer that is not JSON';
    }
  }
  if (envelope && typeof envelope === 'object') {
    if (Object.hasOwn(envelope, 'ok')) return envelope.ok;
    if (Object.hasOwn(envelope, 'err')) throw errorText(envelope.err);
  }
  throw 'The host sent an answer without "ok" or "err"';
}

// The answer in two steps: known to be no error as soon as it is in, its value worked out when
// asked for. The hosts write the envelope without blanks, so an answer that begins {"ok": is a
// success before the whole of it is parsed; any other is opened at once (and an error rejects).
function stagedEnvelope(reply) {
  if (typeof reply === 'string' && reply.startsWith('{"ok":')) return () => openEnvelope(reply);
  const value = openEnvelope(reply);
  return () => value;
}

// Several handlers per event name, each called with {event, payload} for every delivery.
function createListenerTable() {
  const byName = new Map();
  return {
    add(name, handler) {
      if (!byName.has(name)) byName.set(name, new Set());
      // A wrapper of its own, so the same handler subscribed twice is two subscriptions.
      const entry = { handler };
      byName.get(name).add(entry);
      return () => {
        const set = byName.get(name);
        if (!set) return;
        set.delete(entry);
        if (set.size === 0) byName.delete(name);
      };
    },
    has(name) {
      return byName.has(name);
    },
    deliver(name, payload) {
      const set = byName.get(name);
      if (!set) return;
      for (const entry of [...set]) {
        // A subscription ended by an earlier handler of this same delivery gets nothing more.
        if (!set.has(entry)) continue;
        try {
          entry.handler({ event: name, payload });
        } catch (error) {
          console.error(`Event handler for ${name} failed:`, error);
        }
      }
    },
  };
}

function createWindowTransport(win, handler) {
  const listeners = createListenerTable();

  async function receive(name, args) {
    let reply;
    try {
      reply = await handler.postMessage(JSON.stringify({ cmd: name, args: args ?? {} }));
    } catch (error) {
      throw errorText(error);
    }
    return stagedEnvelope(reply);
  }

  const call = async (name, args) => (await receive(name, args))();

  win.__vosterlyDeliver = (name, payload) => listeners.deliver(name, payload);

  function subscribe(name, onEvent) {
    const end = listeners.add(name, onEvent);
    // The host's listener registration is checked against the page permissions; the delivery
    // itself fans out here, so the subscription is live at once.
    const id = call('event.listen', { event: name }).catch((error) => {
      console.error(`Subscribing to ${name} failed:`, error);
      return null;
    });
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      end();
      id.then((listenerId) => {
        if (listenerId === null || listenerId === undefined) return;
        call('event.unlisten', { event: name, id: listenerId }).catch((error) =>
          console.error(`Ending the subscription to ${name} failed:`, error),
        );
      });
    };
  }

  function alert(message, title) {
    call('dialog.message', dialogArgs(message, title)).catch((error) =>
      console.error('Message panel failed:', error),
    );
  }

  // A panel that cannot be shown counts as "no": the page acts only on a yes.
  async function confirm(message, title) {
    try {
      return (await call('dialog.confirm', dialogArgs(message, title))) === true;
    } catch (error) {
      console.error('Confirmation panel failed:', error);
      return false;
    }
  }

  async function choosePath(options = {}) {
    const path = await call('dialog.open', {
      directory: options.directory ?? false,
      multiple: options.multiple ?? false,
      title: options.title ?? '',
      filters: options.filters ?? [],
    });
    return typeof path === 'string' ? path : null;
  }

  // The page's own alert and confirm become the native panels; confirm's answer now arrives
  // as a promise, which the page awaits.
  win.alert = (message) => alert(message);
  win.confirm = (message) => confirm(message);

  return { host: 'window', call, receive, subscribe, alert, confirm, choosePath };
}

function dialogArgs(message, title) {
  const args = { message: String(message ?? '') };
  if (title !== undefined && title !== null) args.title = String(title);
  return args;
}

// The answer's text. Taken as a whole (a blob) rather than read piece by piece into text: the
// body then goes into the browser's own storage without the page's thread, which is faster for
// a long list.
async function answerText(response) {
  return (await response.blob()).text();
}

function tokenFromHash(hash) {
  return new URLSearchParams(String(hash ?? '').replace(/^#/, '')).get('token') ?? '';
}

// What the document sent before this script ran (its first call and the event stream it opened
// for it), taken over once: the stream by the first subscription, the call by the first call of
// the same name and arguments.
function startedByDocument(win) {
  const started = win.__vosterlyStarted;
  let events = started?.events ?? null;
  let call = started?.call ?? null;
  return {
    takeEvents() {
      const taken = events;
      events = null;
      return taken;
    },
    // The call's response and its text (already being read), or null.
    takeAnswer(name, argsText) {
      if (!call || call.name !== name || call.args !== argsText) return null;
      const { answer, text } = call;
      call = null;
      return { answer, text };
    },
  };
}

function createLoopbackTransport(win) {
  const token = tokenFromHash(win.location?.hash);
  const started = startedByDocument(win);
  const browserAlert = win.alert?.bind(win);
  const browserConfirm = win.confirm?.bind(win);
  const browserPrompt = win.prompt?.bind(win);
  const listeners = createListenerTable();
  let stream = null;
  let streamSettledOnce = false;

  // Events are one stream for the whole page, opened with the first subscription; each event
  // goes to the subscriptions of its name.
  function ensureStream() {
    if (stream) return;
    const url = `/events?token=${encodeURIComponent(token)}`;
    stream = openEventStream(win, url, started.takeEvents(), (name, data) => {
      if (!listeners.has(name)) return;
      let payload;
      try {
        payload = JSON.parse(data);
      } catch (error) {
        console.error(`Event ${name} carried no JSON:`, error);
        return;
      }
      listeners.deliver(name, payload);
    });
    stream.opened.then(() => (streamSettledOnce = true));
  }

  // A command sent right after a subscription would otherwise race the stream's opening and its
  // first events (a scan's early progress) could be lost; wait a little for the stream. Once it
  // has opened (or failed to) there is nothing to wait for, and a call leaves in its caller's
  // own turn: the start-up's five loads then go out before the page parses the list it holds.
  function streamSettled() {
    if (!stream || streamSettledOnce) return null;
    let timer;
    return Promise.race([
      stream.opened,
      new Promise((resolve) => (timer = setTimeout(resolve, EVENTS_OPEN_WAIT_MS))),
    ]).finally(() => clearTimeout(timer));
  }

  async function receive(name, args) {
    const body = JSON.stringify(args ?? {});
    // The document's call waited for the stream itself.
    const sent = started.takeAnswer(name, body);
    const settling = sent ? null : streamSettled();
    if (settling) await settling;
    let response;
    try {
      response = await (sent?.answer ??
        win.fetch(`/ipc/${encodeURIComponent(name)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Vosterly-Token': token },
          body,
        }));
    } catch (error) {
      throw `The host cannot be reached: ${errorText(error)}`;
    }
    // An answer that breaks off on its way rejects its reading with the browser's TypeError;
    // the call rejects with a text, as every failure of a call does.
    let text;
    try {
      text = await (sent?.text ?? answerText(response));
    } catch (error) {
      throw `The answer to ${name} broke off: ${errorText(error)}`;
    }
    if (!response.ok) {
      let value;
      try {
        value = openEnvelope(text);
      } catch {
        throw `The host refused the call ${name} (HTTP ${response.status})`;
      }
      return () => value;
    }
    return stagedEnvelope(text);
  }

  const call = async (name, args) => (await receive(name, args))();

  function subscribe(name, onEvent) {
    ensureStream();
    const end = listeners.add(name, onEvent);
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      end();
    };
  }

  // No native panels here: the browser's own dialogs stand in for them.
  function alert(message) {
    browserAlert?.(String(message ?? ''));
  }

  async function confirm(message) {
    return browserConfirm ? browserConfirm(String(message ?? '')) === true : false;
  }

  async function choosePath(options = {}) {
    const what = options.directory ? 'folder' : 'file';
    const answer = browserPrompt?.(options.title || `Path of the ${what}`, '');
    return answer ? answer : null;
  }

  return { host: 'loopback', call, receive, subscribe, alert, confirm, choosePath };
}

// Builds the bridge for a window object; exported so the bridge can be tried on a stand-in.
export function createBridge(win) {
  const handler = win.webkit?.messageHandlers?.vosterly;
  const transport = handler ? createWindowTransport(win, handler) : createLoopbackTransport(win);
  return {
    host: transport.host,
    callCommand: (name, args = {}) => transport.call(name, args),
    receiveCommand: (name, args = {}) => transport.receive(name, args),
    subscribeEvent: (name, handler) => transport.subscribe(name, handler),
    choosePath: (options) => transport.choosePath(options),
    // The host hands the address to the system (or, the loopback host, records and logs it).
    openExternal: (url) => transport.call('shell.open', { path: String(url) }),
    confirm: (message, title) => transport.confirm(message, title),
    alert: (message, title) => transport.alert(message, title),
  };
}

const bridge = typeof window !== 'undefined' ? createBridge(window) : null;

function pageBridge() {
  if (!bridge) throw new Error('The bridge needs a page window');
  return bridge;
}

// Resolves with the command's JSON value; rejects with its error text, shown to the user unchanged.
export const callCommand = (name, args) => pageBridge().callCommand(name, args);
// The same in two steps, for a large answer the page can do without for a moment: resolves as
// soon as the answer is in and is no error, with a function that gives its value (parsing it
// then, and throwing the error text if it cannot); rejects with the error text.
export const receiveCommand = (name, args) => pageBridge().receiveCommand(name, args);
// Calls handler({payload}) for every delivery of the event; answers the function that ends it.
export const subscribeEvent = (name, handler) => pageBridge().subscribeEvent(name, handler);
// {directory, multiple, title, filters}: the chosen path, or null when the user cancels.
export const choosePath = (options) => pageBridge().choosePath(options);
export const openExternal = (url) => pageBridge().openExternal(url);
// Resolves with true or false; the page acts only on true.
export const confirm = (message, title) => pageBridge().confirm(message, title);
// Shows the message and returns at once.
export const alert = (message, title) => pageBridge().alert(message, title);
