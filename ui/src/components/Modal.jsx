import { useLayoutEffect, useRef, useState } from 'react';
import { useEscape } from './useEscape.js';

// What Tab can stop at.
const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])';

// The open dialogs, newest last: only the newest holds the focus.
const open = [];
let listening = false;
// Whether the Tab being pressed goes backwards, for a focus the browser moves out of the dialog
// itself; false once that press is over, so that a focus put behind the dialog later (by a
// script, say) comes back to the dialog's start (its Cancel, for a question), not its end.
let backwards = false;

function controlsOf(element) {
  return [...element.querySelectorAll(FOCUSABLE)].filter(
    (control) => !control.disabled && control.getClientRects().length > 0 && control.type !== 'hidden',
  );
}

function focusInto(element, last = false) {
  const controls = controlsOf(element);
  const target = (last ? controls.at(-1) : element.querySelector('[data-autofocus]:not(:disabled)') ?? controls[0]) ?? element;
  target.focus();
}

function listen() {
  if (listening) return;
  listening = true;
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'Tab') return;
      backwards = event.shiftKey;
      // The browser moves the focus for the press before it runs the next task.
      if (backwards) setTimeout(() => (backwards = false));
      const top = open.at(-1);
      if (!top) return;
      const controls = controlsOf(top);
      const active = document.activeElement;
      if (controls.length === 0 || !top.contains(active)) {
        event.preventDefault();
        focusInto(top, event.shiftKey);
      } else if (event.shiftKey && (active === controls[0] || !controls.includes(active))) {
        event.preventDefault();
        controls.at(-1).focus();
      } else if (!event.shiftKey && active === controls.at(-1)) {
        event.preventDefault();
        controls[0].focus();
      }
    },
    true,
  );
  // What the browser itself moves the focus to (a scrolling box it counts as a stop, say) never
  // leaves the dialog either.
  document.addEventListener(
    'focusin',
    (event) => {
      const top = open.at(-1);
      if (top && !top.contains(event.target)) focusInto(top, backwards);
    },
    true,
  );
}

// When the focused control of the open dialog goes away (its part of the dialog replaced, or the
// control disabled while it works), the browser puts the focus on the document's body, where
// Enter reaches nothing and the next Tab starts behind the dialog. It goes to the dialog's
// control marked `data-autofocus` instead (a result's "Done"), else to the dialog itself, and
// from there on to such a control once one appears.
function keepFocusWhenControlsGo(element) {
  let parked = false;
  const observer = new MutationObserver(() => {
    if (open.at(-1) !== element) return;
    const active = document.activeElement;
    const lost = !active || active === document.body || (element.contains(active) && active.disabled);
    if (!lost && !(parked && active === element)) return;
    const next = element.querySelector('[data-autofocus]:not(:disabled)');
    if (next === active) return;
    (next ?? element).focus();
    parked = !next;
  });
  observer.observe(element, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
  return () => observer.disconnect();
}

// The card of a dialog, modal for the keyboard as it is for the pointer: the focus moves into it
// when it opens (to the element marked `data-autofocus`, a control or the dialog's title, else
// its first control), Tab and
// Shift+Tab go round inside it, a focus that lands behind it is brought back, a focused control
// that goes away hands the focus on inside the dialog, and when it closes the focus goes back to
// the control that had it before, when that is still there.
// Escape calls `onEscape`; without one it does nothing (the dialog cannot be closed now), and
// never reaches what is under the dialog. Mount it only while the dialog is open.
export default function Modal({ onEscape, role = 'dialog', className, children, ...attributes }) {
  const card = useRef(null);
  // Read while rendering the first time, before anything in the dialog can take the focus.
  const [opener] = useState(() => document.activeElement);
  useEscape(onEscape, true, 'dialog');

  useLayoutEffect(() => {
    const element = card.current;
    listen();
    open.push(element);
    if (!element.contains(document.activeElement)) focusInto(element);
    const stopKeeping = keepFocusWhenControlsGo(element);
    return () => {
      stopKeeping();
      const index = open.indexOf(element);
      // Closed with a dialog it stands in (the bin's moving notice with the settings): that one
      // has handed the focus on already, and this one's opener goes with it.
      if (index < 0) return;
      // Dialogs that stand in this one close with it; the focus goes below them all.
      for (let i = open.length - 1; i >= index; i--) if (element.contains(open[i])) open.splice(i, 1);
      const below = open.at(-1);
      if (opener?.isConnected && opener !== document.body && (!below || below.contains(opener))) opener.focus();
      else if (below) focusInto(below);
    };
  }, [opener]);

  return (
    <div ref={card} role={role} aria-modal="true" tabIndex={-1} className={`outline-none ${className ?? ''}`} {...attributes}>
      {children}
    </div>
  );
}
