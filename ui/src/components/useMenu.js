import { useLayoutEffect, useRef, useState } from 'react';
import { useEscape } from './useEscape.js';

// Space left under a menu's button at the window's foot.
const FOOT_MARGIN_PX = 12;
// Below this a menu still shows a few entries, and the column it opens in scrolls to the rest.
const SMALLEST_MENU_PX = 160;

// A drop-down menu's open state, its button and the height it may take. Escape closes it
// before what it stands over (the details panel) and gives the focus back to its button; the
// menu is never taller than the room under its button in the window and scrolls inside itself,
// so its last entries can be reached and focusing them moves nothing else.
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
      setMaxHeight(Math.max(SMALLEST_MENU_PX, window.innerHeight - bottom - FOOT_MARGIN_PX));
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [open]);

  return { open, setOpen, button, menuStyle: { maxHeight } };
}
