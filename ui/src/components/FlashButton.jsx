import { Check } from 'lucide-react';

// A button that, once its action has succeeded, shows "Success!" on its own colour for a while
// in place of its label. `label` is what the button says; `children` may draw it shorter where
// there is little room, since the accessible name stays the label. `outcomes` counts its actions
// that have had their outcome (a yes, a no, a failure).
export default function FlashButton({ flashing, outcomes = 0, flashClass, className, icon: Icon, label, onClick, title, children }) {
  return (
    <button
      type="button"
      data-outcomes={outcomes}
      aria-label={flashing ? 'Success!' : label}
      title={title ?? label}
      className={`flex items-center justify-center gap-1.5 text-sm whitespace-nowrap ${flashing ? `${flashClass} rounded-full px-4 py-2 font-medium text-white` : className}`}
      onClick={onClick}
    >
      {flashing ? <Check className="h-4 w-4 shrink-0" aria-hidden="true" /> : <Icon className="h-4 w-4 shrink-0" aria-hidden="true" />}
      {children ?? (flashing ? 'Success!' : label)}
    </button>
  );
}
