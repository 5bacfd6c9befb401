import { useEffect, useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import { TAG_PALETTE } from '../logic/badges.js';
import { tagNameProblem } from '../logic/tagNames.js';

// Creating a tag, as both tag menus offer it (the toolbar's and the details panel's): the entry
// "Create..." and, once chosen, the form in its place. The form names the tag, picks its colour
// from the palette, says so when the name is taken (and does not send it), and sends the
// trimmed name and the colour to `onCreate`, which creates the tag (and whatever goes with it)
// and rejects with the failure's text. The owner keeps the colour, so the colour chosen stays for the next tag. `closedNote`
// stands above the divider while the form is closed. A form closed with the focus in it (the tag
// created, or Cancel) hands the focus to "Create..." in its place.
export default function TagCreateForm({ tags, color, setColor, onCreate, failurePrefix, closedNote = null }) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const [failure, setFailure] = useState(null);
  const input = useRef(null);
  const form = useRef(null);
  const entry = useRef(null);
  // Whether the form closed with the focus in it: the keyboard then goes on from "Create...".
  const focusWasInForm = useRef(false);
  useEffect(() => {
    if (open) input.current?.focus();
    else if (focusWasInForm.current) entry.current?.focus();
    focusWasInForm.current = false;
  }, [open]);

  const trimmed = name.trim();
  const problem = tagNameProblem(name, tags);
  const canCreate = trimmed !== '' && !problem;

  const close = () => {
    focusWasInForm.current = Boolean(form.current?.contains(document.activeElement));
    setOpen(false);
    setName('');
    setFailure(null);
  };

  const create = async () => {
    if (!canCreate) return;
    try {
      await onCreate(trimmed, color);
      close();
    } catch (error) {
      console.error(failurePrefix, error);
      setFailure(String(error));
    }
  };

  const note = problem ?? failure;
  return (
    <>
      {!open && closedNote ? <div className="px-3 py-1.5 text-sm text-gray-500">{closedNote}</div> : null}
      <div className="my-1 border-t border-gray-200" />
      {open ? (
        <div ref={form} className="flex flex-col gap-2 p-2" data-testid="tag-create-form">
          <input
            ref={input}
            type="text"
            value={name}
            placeholder="Tag name..."
            aria-label="Tag name"
            aria-invalid={Boolean(problem)}
            className="w-full rounded border border-gray-300 px-2 py-1 text-sm text-[var(--text-dark)] focus:border-[var(--accent-dark)]"
            onChange={(event) => {
              setName(event.target.value);
              setFailure(null);
            }}
            onKeyDown={(event) => {
              if (event.key === 'Enter') create();
            }}
          />
          {note ? (
            <p role="alert" className="text-xs text-red-600" data-testid="tag-create-note">
              {note}
            </p>
          ) : null}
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
              onClick={create}
            >
              Create
            </button>
            <button type="button" className="flex-1 rounded border border-gray-300 px-2 py-1 text-sm text-gray-700" onClick={close}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <button ref={entry} type="button" role="menuitem" className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-gray-100" onClick={() => setOpen(true)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          Create...
        </button>
      )}
    </>
  );
}
