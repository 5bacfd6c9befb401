import { LoaderCircle } from 'lucide-react';
import Modal from './Modal.jsx';

// Covers the settings dialog while the bin's entries move to its new folder; a bin of many
// plug-ins can take a while. It holds the focus and takes Escape, so nothing under it acts.
export default function BinMovingModal() {
  return (
    <div className="absolute inset-0 z-10 flex items-center justify-center rounded-2xl bg-black/40">
      <Modal role="alertdialog" aria-label="Moving Vosterly Bin..." aria-busy="true" className="mx-6 flex flex-col items-center rounded-xl bg-white p-6 text-center shadow-xl">
        <LoaderCircle className="mb-3 h-8 w-8 animate-spin text-[var(--accent-dark)]" aria-hidden="true" />
        <p className="font-semibold text-[var(--text-dark)]">Moving Vosterly Bin...</p>
        <p className="mt-1 text-sm text-[var(--text-muted)]">
          Moving all deleted plugins to the new location. This may take a moment if there are many items.
        </p>
      </Modal>
    </div>
  );
}
