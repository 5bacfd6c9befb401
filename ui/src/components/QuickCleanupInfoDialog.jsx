import { X } from 'lucide-react';
import Modal from './Modal.jsx';

// What "Delete Others" does, in a few words; a click beside the card closes it.
export default function QuickCleanupInfoDialog({ onClose }) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40" onClick={onClose} data-testid="quick-cleanup-info">
      <Modal aria-label="Quick Cleanup" onEscape={onClose} className="relative mx-4 max-w-sm rounded-xl bg-white p-6 shadow-xl" onClick={(event) => event.stopPropagation()}>
        <button type="button" aria-label="Close" onClick={onClose} className="absolute right-3 top-3 rounded p-1 text-[var(--text-muted)] hover:bg-black/5">
          <X className="h-4 w-4" aria-hidden="true" />
        </button>
        <h3 className="mb-2 text-lg font-semibold text-[var(--text-dark)]">Quick Cleanup</h3>
        <p className="text-sm text-[var(--text-dark)]">
          This will move all duplicate plugin files to the Vosterly bin, keeping only the format you choose to the right. You can restore items from the bin later if needed.
        </p>
      </Modal>
    </div>
  );
}
