// The root's state is one record changed by one reducer: an action names a key and gives its
// new value, or a function of the old value, as React's own setters take. Flows read it through
// `get()`, which gives the newest values (not the ones of the render that started a flow), and
// write through the setters `set.setKey`, one per key. The page renders from the same store
// (it subscribes to its changes); tests read it as a plain object.
export function rootReducer(state, { key, value }) {
  const next = typeof value === 'function' ? value(state[key]) : value;
  return Object.is(next, state[key]) ? state : { ...state, [key]: next };
}

const setterName = (key) => `set${key[0].toUpperCase()}${key.slice(1)}`;

export function createStore(initial) {
  let state = { ...initial };
  const listeners = new Set();
  const set = {};
  for (const key of Object.keys(initial)) {
    set[setterName(key)] = (value) => {
      const next = rootReducer(state, { key, value });
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    };
  }
  const subscribe = (listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  return { get: () => state, set, subscribe };
}
