import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { activeRowIndex, rowAfterKey } from '../logic/listKeys.js';

const ROW = '[data-testid="plugin-row"]';

function indexOf(element) {
  return Number(element.closest('[data-index]')?.dataset.index);
}

// The list is one Tab stop: its active row. The arrow keys, Home, End, PageUp and PageDown move
// the active row (and the focus with it); Space ticks it, Enter opens its details. ArrowRight and
// ArrowLeft walk the row's own controls (its check box, its switch), and Tab from the row goes to
// its switch before leaving the list. Whatever row takes the focus (a click, the panel giving it
// back) becomes the active row, and the list keeps that row drawn wherever the list is scrolled,
// so the focus is never dropped with the rows the virtual list stops drawing.
//
// `rows` are the plug-ins shown and `list` names which list they are (a new search, filter or
// sort is a new list, which starts at its first row); `scroller` is the list's scrolling box. The
// caller sets `scrollTo` to bring a row into view, and spreads `handlers` on the scroller.
export function useActiveRow(rows, list, scroller, { onSelect, onToggleCheck }) {
  const [active, setActive] = useState({ id: null, list });
  const setActiveId = (id) => setActive({ id, list });
  // Where the active row stood, for when it leaves the list (uninstalled, filtered out): the row
  // now in its place becomes the active one.
  const last = useRef({ index: 0, list });
  const lastPlace = last.current;
  const activeIndex = useMemo(() => activeRowIndex(rows, list, active, lastPlace), [rows, list, active, lastPlace]);
  const shownId = activeIndex >= 0 ? rows[activeIndex].id : null;
  const scrollTo = useRef(null);
  // A key moved the active row: its row takes the focus once it is drawn.
  const focusWanted = useRef(false);
  // What in the list had the focus last, while the focus is in the list.
  const lastFocused = useRef(null);

  useLayoutEffect(() => {
    if (activeIndex >= 0 && (last.current.index !== activeIndex || last.current.list !== list)) last.current = { index: activeIndex, list };
    const onNothing = !document.activeElement || document.activeElement === document.body;
    // The focused row went with the list's change (its plug-in gone from the list): the row in
    // its place takes the focus, rather than the page's body.
    const dropped = onNothing && lastFocused.current !== null && !lastFocused.current.isConnected;
    if (!focusWanted.current && !dropped) return;
    const row = shownId === null ? null : scroller.current?.querySelector(`${ROW}[data-plugin-id="${CSS.escape(String(shownId))}"]`);
    if (!row) return;
    focusWanted.current = false;
    row.focus({ preventScroll: true });
  });

  const handlers = {
    onKeyDown(event) {
      const row = event.target.closest(ROW);
      if (!row || event.altKey || event.ctrlKey || event.metaKey) return;
      const index = indexOf(row);
      const onRow = event.target === row;
      if (onRow && (event.key === ' ' || event.key === 'Enter')) {
        event.preventDefault();
        if (event.key === ' ') onToggleCheck(rows[index].id);
        else onSelect(rows[index], { byKeyboard: true });
        return;
      }
      if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
        const controls = [row, ...row.querySelectorAll('button')];
        const next = controls[controls.indexOf(event.target) + (event.key === 'ArrowRight' ? 1 : -1)];
        if (next) {
          event.preventDefault();
          next.focus();
        }
        return;
      }
      const pageRows = Math.floor((scroller.current?.clientHeight ?? 0) / Math.max(1, row.offsetHeight));
      const target = rowAfterKey(event.key, index, rows.length, pageRows);
      if (target === null) return;
      event.preventDefault();
      scrollTo.current?.(target);
      if (rows[target].id === shownId) {
        row.focus({ preventScroll: true });
        return;
      }
      focusWanted.current = true;
      setActiveId(rows[target].id);
    },
    onFocus(event) {
      lastFocused.current = event.target;
      const row = event.target.closest(ROW);
      if (row) setActiveId(rows[indexOf(row)]?.id ?? null);
    },
    onBlur(event) {
      // A focus taken out of the list; one that went nowhere may be a row the list dropped.
      if (event.relatedTarget && !event.currentTarget.contains(event.relatedTarget)) lastFocused.current = null;
    },
  };
  return { activeIndex, activeId: shownId, scrollTo, handlers };
}
