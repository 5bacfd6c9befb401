import { ChevronRight, Copy, HardDrive, Key } from 'lucide-react';

function OverviewCard({ icon: Icon, tileClassName, title, onClick, children }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex items-start gap-4 rounded-xl border border-[var(--border-light)] bg-white p-5 text-left shadow-sm transition-shadow hover:shadow-md"
    >
      <span className={`flex h-11 w-11 shrink-0 items-center justify-center rounded-lg ${tileClassName}`}>
        <Icon className="h-5 w-5" aria-hidden="true" />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block font-semibold text-[var(--text-dark)]">{title}</span>
        {children}
      </span>
      <ChevronRight className="mt-1 h-5 w-5 shrink-0 text-[var(--text-muted)]" aria-hidden="true" />
    </button>
  );
}

// Three cards, each leading to a pane of the Manage view.
export default function OverviewPane({ diskUsage, onNavigate, sizeText }) {
  return (
    <div>
      <h1 className="mb-6 text-2xl font-semibold text-[var(--text-dark)]">Plugin Management Overview</h1>
      <div className="grid grid-cols-2 gap-4">
        <OverviewCard icon={Copy} tileClassName="bg-orange-100 text-orange-600" title="Duplicate Plugins" onClick={() => onNavigate('duplicates')}>
          <span className="mt-1 block text-sm text-[var(--text-muted)]">Find and remove duplicate plugin installations</span>
        </OverviewCard>
        <OverviewCard icon={Key} tileClassName="bg-blue-100 text-blue-600" title="License Types" onClick={() => onNavigate('licenses')}>
          <span className="mt-1 block text-sm text-[var(--text-muted)]">Import iLok licenses to automatically label plugins</span>
        </OverviewCard>
        <OverviewCard icon={HardDrive} tileClassName="bg-blue-100 text-blue-600" title="Total Disk Usage" onClick={() => onNavigate('disk')}>
          <span className="mt-1 block text-3xl font-bold text-blue-600" data-testid="overview-total">
            {diskUsage ? sizeText(diskUsage.total_size) : '—'}
          </span>
          <span className="block text-sm text-[var(--text-muted)]">across all plugins</span>
        </OverviewCard>
      </div>
    </div>
  );
}
