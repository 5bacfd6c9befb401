import { useEffect, useRef } from 'react';
import { createEscapeLayers } from '../logic/escapeLayers.js';

// One listener for the whole page: Escape closes the newest open layer only.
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

// While `active`, Escape calls `onEscape` (the newest value given), unless something opened
// later is there to close first.
export function useEscape(onEscape, active = true) {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!active) return undefined;
    listen();
    return layers.add(() => latest.current?.());
  }, [active]);
}
