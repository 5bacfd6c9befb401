import { ChevronDown } from 'lucide-react';
import { SORT_ENTRIES, sortLabel } from '../logic/badges.js';
import SteadyLabel from './SteadyLabel.jsx';
import { useMenu } from './useMenu.js';

const LABELS = SORT_ENTRIES.map((entry) => `Sort: ${entry.label}`);

// "Sort: ..." and its five keys. The root flips the direction of the current key and starts
// another one ascending; the menu only reports the key chosen.
export default function SortMenu({ sortField, sortDirection, onToggleSort }) {
  const { open, setOpen, close, button, menu, menuStyle, onButtonKeyDown, onMenuKeyDown } = useMenu();
  return (
    <div className="relative">
      <button ref={button} type="button" className="btn-light flex items-center gap-1 px-4 text-sm whitespace-nowrap" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)} onKeyDown={onButtonKeyDown}>
        <SteadyLabel text={`Sort: ${sortLabel(sortField)}`} forms={LABELS} />
        <ChevronDown className="h-4 w-4" aria-hidden="true" />
      </button>
      {open ? (
        <div ref={menu} role="menu" aria-label="Sort" style={menuStyle} onKeyDown={onMenuKeyDown} className="absolute left-0 z-30 mt-1 w-44 overflow-y-auto overscroll-contain rounded-lg border border-gray-200 bg-white py-1 shadow-lg">
          {SORT_ENTRIES.map((entry) => {
            const current = entry.field === sortField;
            return (
              <button
                key={entry.field}
                type="button"
                role="menuitem"
                className={`block w-full px-3 py-1.5 text-left text-sm ${current ? 'bg-[var(--accent)] font-semibold' : 'hover:bg-gray-100'}`}
                onClick={() => {
                  onToggleSort(entry.field);
                  close();
                }}
              >
                {entry.label}
                {current ? ` ${sortDirection === 'asc' ? '↑' : '↓'}` : ''}
              </button>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
