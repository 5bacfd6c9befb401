import { X } from 'lucide-react';
import Modal from './Modal.jsx';

// A two-button question over the page. The root decides what a yes does; a click beside the
// card, the close button, the cancel button and Escape all answer no. The focus starts on the
// cancel button, so an Enter pressed at once answers no.
export default function ConfirmDialog({
  isOpen,
  title,
  message,
  confirmText,
  cancelText,
  onConfirm,
  onCancel,
  confirmButtonClass = 'btn-accent',
}) {
  if (!isOpen) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50"
      onClick={(event) => {
        if (event.target === event.currentTarget) onCancel?.();
      }}
    >
      <Modal aria-label={title} onEscape={onCancel} className="mx-4 w-full max-w-md rounded-xl bg-white p-6 shadow-2xl">
        <div className="mb-3 flex items-center justify-between">
          <h2 className="text-lg font-bold text-[var(--text-dark)]">{title}</h2>
          <button type="button" aria-label="Close" className="rounded p-1 text-gray-500 hover:bg-gray-100" onClick={onCancel}>
            <X className="h-5 w-5" />
          </button>
        </div>
        <p className="mb-6 whitespace-pre-line text-sm text-gray-600">{message}</p>
        <div className="flex gap-3">
          <button
            type="button"
            data-autofocus
            className="flex-1 rounded-full bg-gray-200 px-4 py-2 font-medium text-gray-800 hover:bg-gray-300"
            onClick={onCancel}
          >
            {cancelText}
          </button>
          <button type="button" className={`flex-1 ${confirmButtonClass}`} onClick={onConfirm}>
            {confirmText}
          </button>
        </div>
      </Modal>
    </div>
  );
}
