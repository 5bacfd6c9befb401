import { Folder } from 'lucide-react';
import { isUserFolder } from '../logic/settingsEdits.js';

// One box of the default plug-in locations: the folders of one plug-in type, each with whether
// it is the user's own or system-wide, and a button to point it elsewhere.
export default function PluginLocationBox({ title, dotClassName, folders, onChange }) {
  return (
    <div className="mb-2 rounded-lg border border-[var(--border-light)] p-3" data-testid={`location-box-${title}`}>
      <p className="mb-2 flex items-center gap-2 text-xs font-semibold text-[var(--text-dark)]">
        <span className={`h-2.5 w-2.5 rounded-full ${dotClassName}`} aria-hidden="true" />
        {title}
      </p>
      <ul className="space-y-1.5">
        {folders.map((folder) => (
          <li key={folder} className="flex items-center gap-2">
            <span className="min-w-0 flex-1 break-words font-mono text-xs text-[var(--text-dark)]">
              {folder}
            </span>
            {isUserFolder(folder) ? (
              <span className="shrink-0 rounded-full bg-purple-100 px-2 py-0.5 text-[10px] font-semibold text-purple-700">User</span>
            ) : (
              <span className="shrink-0 rounded-full bg-gray-200 px-2 py-0.5 text-[10px] font-semibold text-gray-700">System</span>
            )}
            <button
              type="button"
              title="Change location"
              aria-label={`Change location ${folder}`}
              onClick={() => onChange(folder)}
              className="shrink-0 rounded p-1 text-[var(--text-muted)] hover:bg-black/5 hover:text-[var(--text-dark)]"
            >
              <Folder className="h-4 w-4" aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
