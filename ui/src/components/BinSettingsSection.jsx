import { useEffect, useRef } from 'react';
import { Trash2, TriangleAlert } from 'lucide-react';
import SettingsSection from './SettingsSection.jsx';
import { useEscape } from './useEscape.js';
import { useFocusBackAfter } from './useFocusBackAfter.js';
import { byteSizeText } from '../logic/byteSizeText.js';
import { binEmptyWarning, binItemsText } from '../logic/messages.js';

// The bin part of the settings dialog: where the bin is, what it holds, and emptying it behind
// a confirmation of its own.
export default function BinSettingsSection({
  binPath,
  onBrowse,
  stats,
  emptying,
  confirmingEmpty,
  onAskEmpty,
  onCancelEmpty,
  onConfirmEmpty,
}) {
  const size = byteSizeText(stats.total_size);
  const warning = useRef(null);
  const emptyButton = useRef(null);
  // The question is a layer over the dialog: Escape answers it Cancel, as it does the reset's,
  // and leaves the dialog open.
  useEscape(onCancelEmpty, confirmingEmpty, 'dialog');
  // Its buttons go with it: a focus they had goes back to "Empty Bin", not to the dialog's start.
  useFocusBackAfter(confirmingEmpty, emptyButton);
  // The question opens at the foot of a scrolling dialog: bring its buttons into view.
  useEffect(() => {
    if (confirmingEmpty) warning.current?.scrollIntoView?.({ block: 'nearest' });
  }, [confirmingEmpty]);
  return (
    <SettingsSection
      icon={Trash2}
      iconClassName="text-red-500"
      title="Vosterly Bin"
      description="Safely deleted plugins are moved here instead of being permanently removed"
    >
      <p className="mb-1 text-xs font-medium text-[var(--text-dark)]">Bin Location</p>
      <div className="mb-3 flex items-center gap-2">
        <span className="min-w-0 flex-1 break-words font-mono text-xs text-[var(--text-dark)]" data-testid="bin-path">
          {binPath || 'Not set'}
        </span>
        <button type="button" className="btn-light shrink-0 text-sm" onClick={onBrowse} aria-label="Browse bin location">
          Browse
        </button>
      </div>
      <div className="flex items-center gap-3 rounded-lg bg-gray-100 px-3 py-2" data-testid="bin-stats">
        <div className="min-w-0 flex-1 text-sm text-[var(--text-dark)]">
          <p className="font-medium">{binItemsText(stats.count)}</p>
          <p className="text-xs text-[var(--text-muted)]">{size} used</p>
        </div>
        <button
          ref={emptyButton}
          type="button"
          onClick={onAskEmpty}
          disabled={stats.count === 0 || emptying}
          className="shrink-0 rounded-full bg-red-600 px-4 py-1.5 text-sm font-semibold text-white hover:bg-red-700 disabled:cursor-not-allowed disabled:opacity-40"
        >
          {emptying ? 'Emptying...' : 'Empty Bin'}
        </button>
      </div>
      {confirmingEmpty && (
        <div ref={warning} role="alert" className="mt-3 rounded-lg border border-red-300 bg-red-50 p-3 text-sm text-red-900">
          <p className="flex items-center gap-2 font-bold">
            <TriangleAlert className="h-4 w-4 shrink-0" aria-hidden="true" />
            ⚠️ PERMANENTLY DELETE BIN CONTENTS
          </p>
          <p className="mt-1">
            {binEmptyWarning(stats.count, size)}
          </p>
          <div className="mt-3 flex justify-end gap-2">
            <button type="button" className="btn-light text-sm" onClick={onCancelEmpty}>Cancel</button>
            <button
              type="button"
              onClick={onConfirmEmpty}
              disabled={emptying}
              className="rounded-full bg-red-600 px-4 py-1.5 text-sm font-semibold text-white hover:bg-red-700 disabled:opacity-40"
            >
              Okay, continue emptying bin
            </button>
          </div>
        </div>
      )}
    </SettingsSection>
  );
}
