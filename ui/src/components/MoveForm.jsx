import { useEscape } from './useEscape.js';

// Where to move the plug-in: a typed folder. The panel hands it to the root and closes the box
// at once; the root's banner then names the folder, or the failure. Escape is its Cancel, and
// closes it before the panel it stands in.
export default function MoveForm({ destination, setDestination, onMove, onCancel }) {
  useEscape(onCancel, true, 'form');
  const move = () => {
    const folder = destination.trim();
    if (folder) onMove(folder);
  };
  return (
    <div className="rounded-xl bg-gray-50 p-3" data-testid="move-form">
      <label htmlFor="move-destination" className="mb-1 block text-sm text-gray-600">
        Move to:
      </label>
      <input
        id="move-destination"
        type="text"
        value={destination}
        placeholder="/Library/Audio/Plug-Ins/..."
        aria-describedby="move-destination-hint"
        className="mb-1 w-full rounded border border-gray-300 px-2 py-1 font-mono text-sm"
        onChange={(event) => setDestination(event.target.value)}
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
