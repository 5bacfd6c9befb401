// The two banners between the toolbar and the list: the red error banner and the result banner,
// whose colour the root picks from what its text reports.
const TONES = {
  red: 'border-red-300 bg-red-50 text-red-700',
  yellow: 'border-yellow-300 bg-yellow-50 text-yellow-800',
  green: 'border-green-300 bg-green-50 text-green-800',
};

export default function Banner({ tone, text, onClose, testId }) {
  return (
    <div
      role={tone === 'red' ? 'alert' : 'status'}
      data-testid={testId}
      data-tone={tone}
      className={`flex items-start justify-between gap-4 rounded-lg border px-4 py-3 text-sm ${TONES[tone]}`}
    >
      <span className="min-w-0 break-words">{text}</span>
      <button type="button" aria-label="Dismiss" className="shrink-0 font-bold opacity-70 hover:opacity-100" onClick={onClose}>
        ✕
      </button>
    </div>
  );
}
