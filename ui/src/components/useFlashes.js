import { useEffect, useRef, useState } from 'react';

const FLASH_MS = 2000;

// The "Success!" flashes of a set of buttons. `after(name, action, { timed })` runs the action
// and flashes the button only when the action resolves true (done, not declined or failed): for
// 2 seconds, or with `timed` false until the ticks change. Any change of `ticks` ends them all.
// `outcomes[name]` counts the button's actions that have had their outcome; it grows in the same
// update that starts the flash, if there is one, so whoever waits for it sees the flash too.
export function useFlashes(ticks) {
  const [flashing, setFlashing] = useState({});
  const [outcomes, setOutcomes] = useState({});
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
    let done = false;
    try {
      done = (await action()) === true;
    } finally {
      if (mounted.current) {
        setOutcomes((current) => ({ ...current, [name]: (current[name] ?? 0) + 1 }));
        if (done) {
          setFlashing((current) => ({ ...current, [name]: true }));
          if (timed) timers.current.push(setTimeout(() => setFlashing((current) => ({ ...current, [name]: false })), FLASH_MS));
        }
      }
    }
  };

  return { flashing, outcomes, after };
}
