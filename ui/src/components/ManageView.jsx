import { useLayoutEffect, useRef, useState } from 'react';
import { Copy, HardDrive, Key, Layers } from 'lucide-react';
import { byteSizeText } from '../logic/byteSizeText.js';
import DiskUsagePane from './DiskUsagePane.jsx';
import DuplicateFinderPane from './DuplicateFinderPane.jsx';
import LicenseImportPane from './LicenseImportPane.jsx';
import OverviewPane from './OverviewPane.jsx';

const ENTRIES = [
  { id: 'overview', label: 'Overview', icon: Layers },
  { id: 'duplicates', label: 'Duplicate Finder', icon: Copy },
  { id: 'licenses', label: 'License Types', icon: Key },
  { id: 'disk', label: 'Disk Usage', icon: HardDrive },
];

// Takes the place of the list while "Manage" is open. Only the chosen pane is mounted, so
// leaving a pane drops what it held (a duplicate report, an import result).
export default function ManageView({ dashboardData, licenseImport, licenseImportActions, duplicateFinder, duplicateActions }) {
  const [entry, setEntry] = useState('overview');
  const diskUsage = dashboardData?.diskUsage ?? null;
  // The panes share one scrolling column: each chosen pane starts at its top, not where the
  // last one was left, before it is drawn.
  const paneColumn = useRef(null);
  useLayoutEffect(() => {
    if (paneColumn.current) paneColumn.current.scrollTop = 0;
  }, [entry]);

  return (
    <div className="flex h-full min-w-0 flex-1 overflow-hidden" data-testid="manage-view">
      <nav className="flex w-56 shrink-0 flex-col gap-1 border-r border-[var(--border-light)] bg-gray-100 p-4" aria-label="Manage Plugins">
        <h2 className="mb-3 px-2 text-sm font-semibold text-[var(--text-dark)]">Manage Plugins</h2>
        {ENTRIES.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            type="button"
            onClick={() => setEntry(id)}
            aria-current={entry === id ? 'page' : undefined}
            className={`flex items-center gap-2 rounded-lg px-3 py-2 text-left text-sm font-medium transition-colors ${
              entry === id ? 'bg-[var(--accent)] text-[var(--text-dark)]' : 'text-[var(--text-dark)] hover:bg-black/5'
            }`}
          >
            <Icon className="h-4 w-4 shrink-0" aria-hidden="true" />
            {label}
          </button>
        ))}
      </nav>
      <main ref={paneColumn} className="min-w-0 flex-1 overflow-y-auto bg-white p-5 min-[1100px]:p-8" data-testid="manage-pane">
        {entry === 'overview' && <OverviewPane diskUsage={diskUsage} onNavigate={setEntry} sizeText={byteSizeText} />}
        {entry === 'duplicates' && <DuplicateFinderPane finder={duplicateFinder} actions={duplicateActions} />}
        {entry === 'licenses' && <LicenseImportPane licenseImport={licenseImport} licenseImportActions={licenseImportActions} />}
        {entry === 'disk' && <DiskUsagePane diskUsage={diskUsage} sizeText={byteSizeText} />}
      </main>
    </div>
  );
}
