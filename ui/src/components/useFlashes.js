import { useEffect, useRef, useState } from 'react';

const FLASH_MS = 2000;

// The "Success!" flashes of a set of buttons. `after(name, action, { timed })` runs the action
// and flashes the button only when the action resolves true (done, not declined or failed): for
// 2 seconds, or with `timed` false until the ticks change. Any change of `ticks` ends them all.
export function useFlashes(ticks) {
  const [flashing, setFlashing] = useState({});
  const timers = useRef([]);
  const mounted = useRef(true);

  useEffect(() => {
    setFlashing({});
  }, [ticks]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      timers.current.forEach(clearTimeout);
    };
  }, []);

  const after = async (name, action, { timed = true } = {}) => {
    const done = await action();
    if (done !== true || !mounted.current) return;
    setFlashing((current) => ({ ...current, [name]: true }));
    if (timed) timers.current.push(setTimeout(() => setFlashing((current) => ({ ...current, [name]: false })), FLASH_MS));
  };

  return { flashing, after };
}
