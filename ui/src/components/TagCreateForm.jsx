import { useEffect, useRef } from 'react';
import { TAG_PALETTE } from '../logic/badges.js';

// The small form that names a new tag and picks its colour, used by the toolbar's tag menu and
// the details panel's. The owner keeps the name and colour, so the colour chosen stays for the
// next tag.
export default function TagCreateForm({ name, setName, color, setColor, onCreate, onCancel }) {
  const input = useRef(null);
  useEffect(() => input.current?.focus(), []);
  const canCreate = name.trim() !== '';

  return (
    <div className="flex flex-col gap-2 p-2" data-testid="tag-create-form">
      <input
        ref={input}
        type="text"
        value={name}
        placeholder="Tag name..."
        className="w-full rounded border border-gray-300 px-2 py-1 text-sm text-[var(--text-dark)] focus:border-[var(--accent-dark)] focus:outline-none"
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && canCreate) onCreate();
        }}
      />
      <div className="flex flex-wrap gap-1.5" role="radiogroup" aria-label="Tag colour">
        {TAG_PALETTE.map((swatch) => (
          <button
            key={swatch}
            type="button"
            role="radio"
            aria-checked={swatch === color}
            aria-label={swatch}
            className={`h-5 w-5 rounded-full ${swatch === color ? 'ring-2 ring-gray-800 ring-offset-1' : ''}`}
            style={{ backgroundColor: swatch }}
            onClick={() => setColor(swatch)}
          />
        ))}
      </div>
      <div className="flex gap-2">
        <button
          type="button"
          disabled={!canCreate}
          className="flex-1 rounded bg-[var(--accent)] px-2 py-1 text-sm font-semibold text-[var(--text-dark)] disabled:opacity-50"
          onClick={onCreate}
        >
          Create
        </button>
        <button type="button" className="flex-1 rounded border border-gray-300 px-2 py-1 text-sm text-gray-700" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
