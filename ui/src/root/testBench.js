// A stand-in for the page around the root's flows: the root's state as a plain object, a fake
// back end answering by command name, and timers that run only when a test lets them.
import { createStore } from './store.js';
import { initialRootState } from './rootState.js';
import { createRootFlows } from './rootFlows.js';
import { rootReducer } from './rootReducer.js';

// `answers` maps a command name to a value, or to a function of the arguments that answers or
// throws (an error text, as the bridge rejects).
// `chosenPath` is what the file panel answers: a path, null (cancelled), or a function of the
// options that answers or throws.
export function rootBench({ state = {}, answers = {}, unreadable = {}, confirmAnswer = true, chosenPath = null, now = new Date('2024-05-06T12:00:00Z') } = {}) {
  const store = createStore(initialRootState(state), rootReducer);
  const calls = [];
  const parsed = [];
  const listeners = new Map();
  const timers = [];
  const bridge = {
    async callCommand(name, args) {
      calls.push({ name, args });
      if (!(name in answers)) throw `Command ${name} not found`;
      const answer = answers[name];
      return typeof answer === 'function' ? answer(args) : structuredClone(answer);
    },
    // The value is worked out when asked for, as the page's bridge does: `parsed` lists the
    // commands whose value was asked for, and `unreadable` maps a command to the error text its
    // answer gives then.
    async receiveCommand(name, args) {
      const value = await bridge.callCommand(name, args);
      return () => {
        parsed.push(name);
        if (name in unreadable) throw unreadable[name];
        return value;
      };
    },
    subscribeEvent(name, handler) {
      const entry = { handler };
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(entry);
      return () => listeners.get(name).delete(entry);
    },
    confirms: [],
    async confirm(message) {
      bridge.confirms.push(message);
      return confirmAnswer;
    },
    alerts: [],
    alert(message) {
      bridge.alerts.push(message);
    },
    choices: [],
    async choosePath(options) {
      bridge.choices.push(options);
      return typeof chosenPath === 'function' ? chosenPath(options) : chosenPath;
    },
    opened: [],
    async openExternal(url) {
      bridge.opened.push(url);
    },
  };
  const schedule = (fn, ms) => timers.push({ fn, ms });
  // Repeating timers, run a round at a time by `tick`.
  const intervals = new Set();
  const repeat = (fn, ms) => {
    const entry = { fn, ms };
    intervals.add(entry);
    return () => intervals.delete(entry);
  };
  // The web view's local storage, as a map.
  const storage = {
    items: new Map(),
    getItem: (key) => storage.items.get(key) ?? null,
    setItem: (key, value) => storage.items.set(key, String(value)),
    removeItem: (key) => storage.items.delete(key),
  };
  const root = createRootFlows({ bridge, get: store.get, dispatch: store.dispatch, schedule, repeat, splash: { complete() {}, hide() {} }, now: () => now, storage });
  return {
    // The newest state, read again at each use.
    get state() {
      return store.get();
    },
    dispatch: store.dispatch,
    // Every state the page would be told of, in turn.
    subscribe: store.subscribe,
    storage,
    ...root,
    calls,
    parsed,
    bridge,
    names: () => calls.map((call) => call.name),
    emit(name, payload) {
      for (const entry of [...(listeners.get(name) ?? [])]) entry.handler({ payload });
    },
    subscribers: (name) => listeners.get(name)?.size ?? 0,
    // Runs the timers set so far (and any they set) of at most `ms`; others stay pending.
    runTimers(ms = Infinity) {
      for (let i = 0; i < timers.length; i++) {
        if (timers[i].ms <= ms) {
          const [timer] = timers.splice(i--, 1);
          timer.fn();
        }
      }
    },
    pendingTimers: () => timers.map((timer) => timer.ms),
    tick(rounds = 1) {
      for (let i = 0; i < rounds; i++) for (const entry of [...intervals]) entry.fn();
    },
    repeating: () => [...intervals].map((entry) => entry.ms),
  };
}
