import { useEffect, useRef } from 'react';
import { createEscapeLayers } from '../logic/escapeLayers.js';

// One listener for the whole page: Escape closes the topmost open layer only.
const layers = createEscapeLayers();
let listening = false;

function listen() {
  if (listening) return;
  listening = true;
  window.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    if (layers.escape()) event.preventDefault();
  });
}

// While `active`, Escape calls `onEscape` (the newest value given), unless a layer above it is
// open: `kind` is 'panel', 'menu', 'form' or 'dialog'. A layer without `onEscape` still takes the press
// (a dialog that must not close now keeps what is under it open too).
export function useEscape(onEscape, active = true, kind = 'panel') {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!active) return undefined;
    listen();
    return layers.add(() => latest.current?.(), kind);
  }, [active, kind]);
}
