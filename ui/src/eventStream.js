// The loopback host's server-sent event stream, read with fetch rather than EventSource. A scan
// sends an event per plug-in it matches, tens of thousands of them; EventSource dispatches each
// as a DOM event of its own with a microtask checkpoint after it, which kept the page's one
// thread busy for seconds and held up the reading of the scan's own answer. Here every piece
// of the stream that arrives is parsed and its events delivered in one go.

// How long EventSource waits before it reconnects, unless the stream says otherwise.
const DEFAULT_RETRY_MS = 3000;
// A host with every stream's place taken answers 503; the page tries again after a pause that
// doubles with every such answer, up to the last, so that a tab opened while other tabs' streams
// are closing gets its own soon, and a host kept full is not asked many times a second.
const FIRST_BUSY_PAUSE_MS = 1000;
const LONGEST_BUSY_PAUSE_MS = 30000;

// Splits the stream's text into events as EventSource does: lines end with CR LF, LF or CR; a
// blank line ends an event; "event" names it ("message" when it has no name), "data" lines are
// joined with line breaks, "retry" sets the reconnection delay, lines starting ":" are comments.
export function createEventParser(onEvent, onRetry = () => {}) {
  let pending = '';
  let name = '';
  let data = [];

  function line(text) {
    if (text === '') {
      if (data.length > 0) onEvent(name || 'message', data.join('\n'));
      name = '';
      data = [];
      return;
    }
    if (text[0] === ':') return;
    const colon = text.indexOf(':');
    const field = colon < 0 ? text : text.slice(0, colon);
    let value = colon < 0 ? '' : text.slice(colon + 1);
    if (value[0] === ' ') value = value.slice(1);
    if (field === 'event') name = value;
    else if (field === 'data') data.push(value);
    else if (field === 'retry' && /^\d+$/.test(value)) onRetry(Number(value));
  }

  return {
    push(text) {
      pending += text;
      let start = 0;
      // The next CR is looked for again only once passed: a piece of thousands of lines with
      // none would otherwise be searched to its end for every line.
      let cr = pending.indexOf('\r');
      for (;;) {
        const lf = pending.indexOf('\n', start);
        if (cr >= 0 && cr < start) cr = pending.indexOf('\r', start);
        if (lf < 0 && cr < 0) break;
        let end = lf;
        let next = lf + 1;
        if (cr >= 0 && (lf < 0 || cr < lf)) {
          // A CR at the very end may be the first half of a CR LF still on its way.
          if (cr === pending.length - 1) break;
          end = cr;
          next = pending[cr + 1] === '\n' ? cr + 2 : cr + 1;
        }
        line(pending.slice(start, end));
        start = next;
      }
      pending = pending.slice(start);
    },
  };
}

// Opens the stream at `url` and calls onEvent(name, dataText) for every event. `opened` settles
// once the host has answered the request (or it failed), as EventSource's first "open" or
// "error" would. A stream that ends or breaks is opened again after the retry delay; one refused
// because the host holds as many streams as it may (503) is tried again after a growing pause;
// any other refusal ends it for good, as it ends an EventSource. `opening`, when given,
// is the answer of a request for the stream already sent (by the document); it stands for the
// first opening.
export function openEventStream(win, url, opening, onEvent) {
  let retryMs = DEFAULT_RETRY_MS;
  let busyPauseMs = FIRST_BUSY_PAUSE_MS;
  let settle;
  const opened = new Promise((resolve) => (settle = resolve));

  async function run() {
    let refused = false;
    let busyPause = null;
    try {
      const sent = opening;
      opening = null;
      const response = await (sent ?? win.fetch(url, { headers: { Accept: 'text/event-stream' }, cache: 'no-store' }));
      settle();
      if (response.status === 503) {
        busyPause = busyPauseMs;
        busyPauseMs = Math.min(busyPauseMs * 2, LONGEST_BUSY_PAUSE_MS);
        return;
      }
      if (!response.ok || !response.body) {
        refused = true;
        return;
      }
      busyPauseMs = FIRST_BUSY_PAUSE_MS;
      const parser = createEventParser(onEvent, (ms) => (retryMs = ms));
      const decoder = new TextDecoder();
      const reader = response.body.getReader();
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        parser.push(decoder.decode(value, { stream: true }));
      }
    } catch {
      settle();
    } finally {
      if (!refused) win.setTimeout(run, busyPause ?? retryMs);
    }
  }

  run();
  return { opened };
}
