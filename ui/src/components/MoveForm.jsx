import { useLayoutEffect, useRef } from 'react';
import { scrollTopToShow } from '../logic/scrollToShow.js';
import { useEscape } from './useEscape.js';

// Where to move the plug-in: a typed folder. The panel hands it to the root and closes the box
// at once; the root's banner then names the folder, or the failure. Enter in the field is its
// Move, Escape its Cancel, which closes it before the panel it stands in.
//
// It opens under the panel's buttons, which often already reach the panel's bottom: the panel
// (`scroller`) scrolls to show it whole and its field takes the focus. Only the panel scrolls: a
// browser's own scrolling into view would move the page's fixed frame around it too.
export default function MoveForm({ destination, setDestination, onMove, onCancel, scroller }) {
  useEscape(onCancel, true, 'form');
  const form = useRef(null);
  const field = useRef(null);
  useLayoutEffect(() => {
    const box = scroller?.current;
    if (box) {
      const view = box.getBoundingClientRect();
      const part = form.current.getBoundingClientRect();
      const top = part.top - view.top + box.scrollTop;
      box.scrollTop = scrollTopToShow({ top, bottom: top + part.height }, { viewTop: box.scrollTop, viewHeight: box.clientHeight });
    }
    field.current?.focus({ preventScroll: true });
  }, [scroller]);
  const move = () => {
    const folder = destination.trim();
    if (folder) onMove(folder);
  };
  return (
    <div ref={form} className="rounded-xl bg-gray-50 p-3" data-testid="move-form">
      <label htmlFor="move-destination" className="mb-1 block text-sm text-gray-600">
        Move to:
      </label>
      <input
        id="move-destination"
        ref={field}
        type="text"
        value={destination}
        placeholder="/Library/Audio/Plug-Ins/..."
        aria-describedby="move-destination-hint"
        className="mb-1 w-full rounded border border-gray-300 px-2 py-1 font-mono text-sm"
        onChange={(event) => setDestination(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') move();
        }}
      />
      <p id="move-destination-hint" className="mb-2 text-xs text-gray-500">
        A folder path; &quot;~/&quot; stands for your home folder, as in ~/Library/Audio/Plug-Ins/VST3.
      </p>
      <div className="flex gap-2">
        <button type="button" className="btn-accent flex-1 text-sm" onClick={move}>
          Move
        </button>
        <button type="button" className="btn-light flex-1 text-sm" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
