// What the reducer's cases share. A change that changes nothing gives the same state back, so
// nothing redraws for it.
export function withFields(state, fields) {
  for (const key of Object.keys(fields)) if (!Object.is(state[key], fields[key])) return { ...state, ...fields };
  return state;
}

// The same, for the fields of one record the state holds (a dialog's or a pane's).
export function withPart(state, key, fields) {
  const part = withFields(state[key], fields);
  return part === state[key] ? state : { ...state, [key]: part };
}

// A case that sets the same fields of one such record each time it runs.
export const setsPart = (key, fields) => (state) => withPart(state, key, fields);
