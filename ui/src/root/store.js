// The root's state as its flows see it: `get()` gives the newest values (not the ones of the
// render that started a flow), and each setter takes a value or a function of the old value, as
// React's own setters do. The page hands in React's setters; tests hand in a plain object.
export function createPlainStore(initial) {
  const state = { ...initial };
  const set = {};
  for (const key of Object.keys(initial)) {
    const name = `set${key[0].toUpperCase()}${key.slice(1)}`;
    set[name] = (value) => {
      state[key] = typeof value === 'function' ? value(state[key]) : value;
    };
  }
  return { state, get: () => state, set };
}
