import { useLayoutEffect, useRef, useState } from 'react';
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

// A drop-down menu's open state, its button and the height it may take. Escape closes it
// before what it stands over (the details panel) and gives the focus back to its button; the
// menu is never taller than the room under its button in the window and scrolls inside itself,
// so its last entries can be reached and focusing them moves nothing else. The room ends at the
// window's foot or at that of a box around the button that clips (the details panel).
export function useMenu() {
  const [open, setOpen] = useState(false);
  const [maxHeight, setMaxHeight] = useState(undefined);
  const button = useRef(null);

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

  return { open, setOpen, button, menuStyle: { maxHeight } };
}
