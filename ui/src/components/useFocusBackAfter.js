import { useLayoutEffect, useRef } from 'react';

// A control disabled while its action runs loses the focus to the page's body, where the next
// Tab starts at the top of the page. Once `busy` is over, `control` takes the focus back, when
// nothing else has taken it meanwhile.
export function useFocusBackAfter(busy, control) {
  const wasBusy = useRef(busy);
  useLayoutEffect(() => {
    const lost = !document.activeElement || document.activeElement === document.body;
    if (wasBusy.current && !busy && lost) control.current?.focus();
    wasBusy.current = busy;
  }, [busy, control]);
}
