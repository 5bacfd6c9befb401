import { TriangleAlert, X } from 'lucide-react';

const TONES = {
  yellow: 'border-yellow-300 bg-yellow-50 text-yellow-900',
  red: 'border-red-300 bg-red-50 text-red-900',
};

// A reminder inside the settings dialog that a change takes effect only after saving and a
// refresh; the user can put it away.
export default function SettingsNotice({ tone = 'yellow', title, text, onDismiss }) {
  return (
    <div role="status" className={`mb-3 flex items-start gap-2 rounded-lg border px-3 py-2 text-sm ${TONES[tone]}`}>
      <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <p className="font-semibold">{title}</p>
        <p className="text-xs">{text}</p>
      </div>
      <button type="button" onClick={onDismiss} aria-label="Dismiss" className="shrink-0 rounded p-0.5 hover:bg-black/5">
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </div>
  );
}
