import { useLayoutEffect, useRef, useState } from 'react';
import { entryAfterKey } from '../logic/menuKeys.js';
import { useEscape } from './useEscape.js';

// Space left under a menu's button at the window's foot.
const FOOT_MARGIN_PX = 12;
// Below this a menu still shows about three entries, and the column it opens in scrolls to the
// rest. Small enough for the details panel's tag picker in the smallest window, under the
// toolbar's wrapped second row.
const SMALLEST_MENU_PX = 96;

// Where the room under `element` ends: the window's foot, or higher up the inner foot of a box
// around it that clips what it holds (the details panel, which scrolls). A menu reaching past
// such a foot would make that box scroll once its last entries take the focus.
function roomFoot(element) {
  let foot = window.innerHeight;
  for (let holder = element?.parentElement; holder; holder = holder.parentElement) {
    if (getComputedStyle(holder).overflowY === 'visible') continue;
    foot = Math.min(foot, holder.getBoundingClientRect().top + holder.clientTop + holder.clientHeight);
  }
  return foot;
}

// The entries of a menu the arrow keys move between, in their order.
function entriesOf(menu) {
  return [...(menu?.querySelectorAll('[role="menuitem"]') ?? [])].filter((entry) => !entry.disabled);
}

// A drop-down menu's open state, its button and the height it may take. It keeps the menu
// pattern's keys: ArrowDown or ArrowUp on the button opens the menu at its first or last entry,
// and in the menu they, Home and End move between the entries (a text field or swatch inside
// it keeps its own keys). Escape closes it before what it stands over (the details panel) and
// gives the focus back to its button, and so does `close` when the focus was in the menu (an
// entry chosen): the keyboard goes on from the button, not from the top of the page. The menu
// is never taller than the room under its button in the window and scrolls inside itself, so
// its last entries can be reached and focusing them moves nothing else. The room ends at the
// window's foot or at that of a box around the button that clips (the details panel).
export function useMenu() {
  const [open, setOpen] = useState(false);
  const [maxHeight, setMaxHeight] = useState(undefined);
  const button = useRef(null);
  const menu = useRef(null);
  // Where the focus goes once the menu is drawn again: 'button', or { place } of an entry (with
  // `gone`, once that entry has left the menu).
  const pendingFocus = useRef(null);

  useLayoutEffect(() => {
    const wanted = pendingFocus.current;
    if (wanted === null) return;
    if (wanted === 'button') {
      pendingFocus.current = null;
      button.current?.focus();
      return;
    }
    if (wanted.gone?.isConnected) return;
    pendingFocus.current = null;
    // The keyboard went elsewhere meanwhile: it stays there.
    const active = document.activeElement;
    if (wanted.gone && active && active !== document.body && !menu.current?.contains(active)) return;
    const entries = entriesOf(menu.current);
    const entry = wanted.place === 'last' ? entries.at(-1) : entries[Math.min(wanted.place, entries.length - 1)];
    (entry ?? button.current)?.focus();
  });

  // Closes the menu; the focus goes back to the button when it was in the menu, or was lost
  // with the entry that had it.
  const close = () => {
    const active = document.activeElement;
    if (!active || active === document.body || menu.current?.contains(active)) pendingFocus.current = 'button';
    setOpen(false);
  };

  // When the focused entry `gone` goes away (its tag deleted): the focus goes to the entry then
  // at its place, or to the last one, once the menu is drawn without it.
  const focusInPlaceOf = (gone) => {
    const place = entriesOf(menu.current).indexOf(gone);
    if (place >= 0) pendingFocus.current = { place, gone };
  };

  const onButtonKeyDown = (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    if (open) {
      const entries = entriesOf(menu.current);
      entries[entryAfterKey(event.key, -1, entries.length)]?.focus();
      return;
    }
    pendingFocus.current = { place: event.key === 'ArrowDown' ? 0 : 'last' };
    setOpen(true);
  };

  const onMenuKeyDown = (event) => {
    if (event.target.getAttribute?.('role') !== 'menuitem') return;
    const entries = entriesOf(menu.current);
    const next = entryAfterKey(event.key, entries.indexOf(event.target), entries.length);
    if (next === null) return;
    event.preventDefault();
    entries[next].focus();
  };

  useEscape(
    () => {
      setOpen(false);
      button.current?.focus();
    },
    open,
    'menu',
  );

  useLayoutEffect(() => {
    if (!open) return undefined;
    const measure = () => {
      const bottom = button.current?.getBoundingClientRect().bottom ?? 0;
      setMaxHeight(Math.max(SMALLEST_MENU_PX, roomFoot(button.current) - bottom - FOOT_MARGIN_PX));
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [open]);

  return { open, setOpen, close, focusInPlaceOf, button, menu, menuStyle: { maxHeight }, onButtonKeyDown, onMenuKeyDown };
}
