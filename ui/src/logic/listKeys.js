// Where a key takes the list's active row: from the row at `index` among `count` rows, with
// `pageRows` rows fitting in the list's window. The list stops at both ends (unlike a menu, it
// does not go round: End is how to reach the last row of thousands). Null for another key or an
// empty list.
export function rowAfterKey(key, index, count, pageRows) {
  if (count === 0) return null;
  const page = Math.max(1, pageRows);
  const clamp = (to) => Math.min(count - 1, Math.max(0, to));
  if (key === 'ArrowDown') return clamp(index + 1);
  if (key === 'ArrowUp') return clamp(index - 1);
  if (key === 'PageDown') return clamp(index + page);
  if (key === 'PageUp') return clamp(index - page);
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

// The rows the virtual list draws: those in view (and the overscan around them), and the active
// row wherever it is, so that the row holding the focus is never dropped as the list scrolls
// away from it, and Tab always finds the list's one stop.
export function rowsToDraw(inView, activeIndex, count) {
  if (activeIndex < 0 || activeIndex >= count || inView.includes(activeIndex)) return inView;
  return [...inView, activeIndex].sort((a, b) => a - b);
}

// Which row is the list's active row (its one Tab stop), as an index into `rows`, or -1 for an
// empty list. `list` names the list shown (its search, filters and sort); `active` is the plug-in
// last made active and `last` the place the active row last stood, each with the list it was
// in. The active plug-in keeps its row while it is listed; when it leaves the list (uninstalled,
// or filtered out by its own change) the row now in its place takes over, or the last row. A
// new list (another search, filter or sort) starts at its first row, not at a place that meant
// something only in the old one.
export function activeRowIndex(rows, list, active, last) {
  if (rows.length === 0) return -1;
  if (active.list === list && active.id !== null) {
    const found = rows.findIndex((plugin) => plugin.id === active.id);
    if (found >= 0) return found;
  }
  return last.list === list ? Math.min(last.index, rows.length - 1) : 0;
}
