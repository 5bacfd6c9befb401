import { CircleCheck, Loader2 } from 'lucide-react';
import { leftoverTypeLabel } from '../logic/badges.js';
import { entryName } from '../logic/leftovers.js';
import { uninstallButtonText } from '../logic/messages.js';
import { detailsSizeText } from '../logic/byteSizeText.js';
import Modal from './Modal.jsx';

// A leftover's path cut in the middle when it is too long: the folders give way, and the
// entry's own name, which says what it is, stays whole as long as it fits.
function LeftoverPath({ path }) {
  const name = entryName(path);
  return (
    <div className="flex min-w-0 font-mono text-xs text-[var(--text-dark)]" title={path} data-testid="leftover-path">
      <span className="min-w-0 truncate">{path.slice(0, path.length - name.length)}</span>
      <span className="max-w-full shrink-0 truncate" data-testid="leftover-name">
        {name}
      </span>
    </div>
  );
}

// The uninstall dialog of one plug-in: it shows the files the root found that the plug-in left
// in the user's Library, ticked as the root chose (the others say why not), and reports the
// ticks, the uninstall and the cancel; the root deletes. Its title takes the focus as it opens,
// so Tab goes down the dialog as it reads: the files (which the search puts above the buttons
// after the dialog has opened), then Cancel and Uninstall. The title draws the page's focus ring
// whenever it has the focus, however the dialog was opened, so the user sees where Tab starts.
export default function UninstallDialog({ plugin, searching, choices, selected, onToggleLeftover, onUninstall, onClose }) {
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <Modal aria-label={`Uninstall ${plugin.name}`} onEscape={onClose} className="mx-4 w-full max-w-lg rounded-xl bg-white p-6 shadow-2xl">
        <h2 tabIndex={-1} data-autofocus className="mb-1 rounded text-lg font-bold text-[var(--text-dark)] focus:outline-2 focus:outline-offset-2 focus:outline-[#2563eb]">Uninstall {plugin.name}</h2>
        <p className="mb-4 text-sm text-gray-600">This will remove the plugin and optionally clean up related files.</p>
        {searching ? (
          <div className="flex justify-center py-6" aria-label="Looking for related files">
            <Loader2 className="h-6 w-6 animate-spin text-gray-400" />
          </div>
        ) : choices.length > 0 ? (
          <div className="mb-4">
            <p className="mb-2 text-sm font-medium text-gray-700">Found {choices.length} related file(s):</p>
            <ul className="max-h-48 overflow-y-auto rounded-lg border border-gray-200" data-testid="leftover-list">
              {choices.map(({ leftover, reason }) => (
                <li key={leftover.path} className="flex items-start gap-2 border-b border-gray-100 px-3 py-2 last:border-b-0" data-testid="leftover">
                  <input
                    type="checkbox"
                    className="mt-1"
                    aria-label={leftover.path}
                    checked={selected.includes(leftover.path)}
                    onChange={() => onToggleLeftover(leftover.path)}
                  />
                  <div className="min-w-0 flex-1">
                    <LeftoverPath path={leftover.path} />
                    <div className="text-xs text-gray-500">
                      {leftoverTypeLabel(leftover.leftover_type)}
                      {leftover.size > 0 ? ` • ${detailsSizeText(leftover.size)}` : ''}
                    </div>
                    {reason ? <div className="text-xs text-amber-700" data-testid="leftover-reason">{reason}</div> : null}
                  </div>
                </li>
              ))}
            </ul>
          </div>
        ) : (
          <p className="mb-4 flex items-center gap-2 text-sm text-gray-600">
            <CircleCheck className="h-4 w-4 text-green-600" aria-hidden="true" />
            No leftover files found.
          </p>
        )}
        <div className="flex gap-3">
          <button type="button" className="flex-1 rounded-full bg-gray-200 px-4 py-2 font-medium text-gray-800 hover:bg-gray-300" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="flex-1 rounded-full bg-red-600 px-4 py-2 font-semibold text-white hover:bg-red-700"
            onClick={onUninstall}
          >
            {uninstallButtonText(selected.length)}
          </button>
        </div>
      </Modal>
    </div>
  );
}
