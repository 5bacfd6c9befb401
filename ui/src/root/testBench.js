// A stand-in for the page around the root's flows: the root's state as a plain object, a fake
// back end answering by command name, and timers that run only when a test lets them.
import { createPlainStore } from './store.js';
import { createScanFlows } from './scanFlows.js';
import { createPluginActions } from './pluginActions.js';
import { closedBulkDisableConfirm, closedDisableConfirm } from './pluginActions.js';

export function rootState(overrides = {}) {
  return {
    plugins: [], loading: true, scanning: false, progress: 0, currentStep: '', selectedPlugin: null,
    selectedPluginIds: new Set(), filterEnabled: null, errorMessage: null, successMessage: null,
    apiAvailable: true, tagData: null, actionLog: null, settings: { exportPath: '~/Downloads' },
    bulkDisableConfirm: closedBulkDisableConfirm(), disableConfirm: closedDisableConfirm(),
    dashboardData: { duplicates: [], nonStandard: [], diskUsage: null, formatCoverage: null, tagData: null, actionLog: null },
    initialized: false,
    ...overrides,
  };
}

// `answers` maps a command name to a value, or to a function of the arguments that answers or
// throws (an error text, as the bridge rejects).
export function rootBench({ state = {}, answers = {}, unreadable = {}, confirmAnswer = true, now = new Date('2024-05-06T12:00:00Z') } = {}) {
  const store = createPlainStore(rootState(state));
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
  };
  const schedule = (fn, ms) => timers.push({ fn, ms });
  const context = { bridge, get: store.get, set: store.set, schedule };
  const flows = createScanFlows({ ...context, splash: { complete() {}, hide() {} } });
  const actions = createPluginActions({ ...context, flows, now: () => now });
  return {
    state: store.state,
    calls,
    parsed,
    bridge,
    flows,
    actions,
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
  };
}
