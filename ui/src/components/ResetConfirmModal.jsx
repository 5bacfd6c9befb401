import { Trash2 } from 'lucide-react';
import Modal from './Modal.jsx';

// Asks before the whole application is reset: the plug-in data and every setting go, and the
// program ends.
export default function ResetConfirmModal({ onCancel, onConfirm }) {
  return (
    <div className="absolute inset-0 z-10 flex items-center justify-center rounded-2xl bg-black/40">
      <Modal role="alertdialog" aria-label="Reset Vosterly" onEscape={onCancel} className="mx-6 w-full max-w-sm rounded-xl bg-white p-6 shadow-xl">
        <div className="mx-auto mb-3 flex h-12 w-12 items-center justify-center rounded-full bg-red-100">
          <Trash2 className="h-6 w-6 text-red-600" aria-hidden="true" />
        </div>
        <h3 className="mb-2 text-center text-lg font-semibold text-[var(--text-dark)]">Reset Vosterly</h3>
        <p className="mb-2 text-sm text-[var(--text-dark)]">This will completely reset Vosterly to its first-time state by:</p>
        <ul className="mb-3 list-disc pl-5 text-sm text-[var(--text-dark)]">
          <li>Clearing all cached plugin data</li>
          <li>Removing all database entries</li>
          <li>Exiting the application</li>
        </ul>
        <p className="mb-4 text-sm font-semibold text-red-600">This action cannot be undone.</p>
        <div className="flex justify-end gap-2">
          <button type="button" data-autofocus className="btn-light" onClick={onCancel}>Cancel</button>
          <button type="button" className="rounded-full bg-red-600 px-5 py-2 font-semibold text-white hover:bg-red-700" onClick={onConfirm}>
            Reset Vosterly
          </button>
        </div>
      </Modal>
    </div>
  );
}
