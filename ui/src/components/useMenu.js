import { useState, useRef } from 'react';
import { useEscape } from './useEscape.js';

// A drop-down menu's open state and its button. Escape closes it before what it stands over
// (the details panel) and gives the focus back to its button.
export function useMenu() {
  const [open, setOpen] = useState(false);
  const button = useRef(null);

  useEscape(
    () => {
      setOpen(false);
      button.current?.focus();
    },
    open,
    'menu',
  );

  return { open, setOpen, button };
}
