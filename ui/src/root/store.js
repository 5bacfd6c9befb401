// The root's state is one record in one store, changed only by dispatching actions: plain
// objects `{ type, ...facts }` that the reducer turns into the next state. Flows read the state
// through `get()`, which gives the newest values (not the ones of the render that started a
// flow). The page renders from the same store (it subscribes to its changes); tests read it as a
// plain object and dispatch the same actions.
export function createStore(initial, reducer) {
  let state = initial;
  const listeners = new Set();
  const dispatch = (action) => {
    const next = reducer(state, action);
    if (next === state) return;
    state = next;
    for (const listener of [...listeners]) listener();
  };
  const subscribe = (listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  return { get: () => state, dispatch, subscribe };
}
