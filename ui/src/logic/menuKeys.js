// Where the arrow keys, Home and End take the focus in a menu: from the entry at `index` among
// `count` entries (-1: from the menu's button), going round at both ends; null for another key
// or an empty menu.
export function entryAfterKey(key, index, count) {
  if (count === 0) return null;
  if (key === 'ArrowDown') return index < 0 ? 0 : (index + 1) % count;
  if (key === 'ArrowUp') return index < 0 ? count - 1 : (index - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}
