import { useState } from 'react';
import { CircleCheck, CircleX, Info, Layers, Music, Settings, Wrench } from 'lucide-react';
import AboutDialog from './AboutDialog.jsx';

const FORMAT_ENTRIES = [
  { label: 'All Plugins', value: 'ALL', icon: Layers, count: 'all' },
  { label: 'AU', value: 'AU', icon: Music, count: 'au' },
  { label: 'VST', value: 'VST', icon: Music, count: 'vst' },
  { label: 'VST3', value: 'VST3', icon: Music, count: 'vst3' },
  { label: 'AAX', value: 'AAX', icon: Music, count: 'aax' },
];

const STATUS_ENTRIES = [
  { label: 'Enabled', value: true, icon: CircleCheck, count: 'enabled' },
  { label: 'Disabled', value: false, icon: CircleX, count: 'disabled' },
];

function Group({ heading, children }) {
  return (
    <div className="mb-6">
      <h3 className="mb-2 px-3 text-xs font-semibold tracking-wider text-[var(--text-muted)] uppercase">{heading}</h3>
      <div className="flex flex-col gap-1">{children}</div>
    </div>
  );
}

function Entry({ icon: Icon, label, count, highlighted, onClick }) {
  return (
    <button
      type="button"
      aria-pressed={highlighted}
      className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm transition-colors ${
        highlighted ? 'bg-[var(--accent)] text-[var(--text-dark)]' : 'text-[var(--text-light)] hover:bg-[var(--bg-card-hover)]'
      }`}
      onClick={onClick}
    >
      <Icon className="h-4 w-4 shrink-0" aria-hidden="true" />
      <span className="flex-1">{label}</span>
      {count !== undefined ? (
        <span
          data-testid="sidebar-count"
          className={`rounded-full px-2 py-0.5 text-xs ${
            highlighted ? 'text-[var(--text-dark)]' : 'bg-[var(--bg-card-hover)] text-[var(--text-muted)]'
          }`}
        >
          {count}
        </span>
      ) : null}
    </button>
  );
}

// The dark column on the left: the Manage entry, the format and status filters with their
// counts, and the About and Settings buttons. Every change goes back to the root.
export default function Sidebar({
  filterFormat,
  setFilterFormat,
  filterEnabled,
  setFilterEnabled,
  counts,
  onOpenSettings,
  manageOpen,
  onToggleManage,
  apiAvailable,
  onOpenLink,
}) {
  const [aboutOpen, setAboutOpen] = useState(false);
  const noStatus = filterEnabled === null || filterEnabled === undefined;

  return (
    <nav aria-label="Sidebar" className="flex h-full w-56 shrink-0 flex-col bg-[var(--bg-card)] p-4">
      <Group heading="Actions">
        <Entry icon={Wrench} label="Manage" highlighted={manageOpen} onClick={onToggleManage} />
      </Group>
      <Group heading="Format">
        {FORMAT_ENTRIES.map((entry) => (
          <Entry
            key={entry.value}
            icon={entry.icon}
            label={entry.label}
            count={counts[entry.count]}
            highlighted={!manageOpen && filterFormat === entry.value && noStatus}
            onClick={() => {
              setFilterFormat(entry.value);
              setFilterEnabled(null);
              if (manageOpen) onToggleManage();
            }}
          />
        ))}
      </Group>
      <Group heading="Status">
        {STATUS_ENTRIES.map((entry) => {
          const highlighted = !manageOpen && filterEnabled === entry.value;
          return (
            <Entry
              key={entry.label}
              icon={entry.icon}
              label={entry.label}
              count={counts[entry.count]}
              highlighted={highlighted}
              onClick={() => {
                setFilterEnabled(filterEnabled === entry.value ? null : entry.value);
                if (manageOpen) onToggleManage();
              }}
            />
          );
        })}
      </Group>
      <div className="flex-1" />
      {apiAvailable === false ? (
        <p className="mb-3 px-1 text-[10px] text-gray-500">
          Database unavailable: Vosterly will function, but will not display dynamic plugin information from the internet.
        </p>
      ) : null}
      <div className="flex flex-col gap-2">
        <button
          type="button"
          title="About"
          aria-label="About"
          className="flex h-9 w-9 items-center justify-center rounded-lg text-[var(--text-muted)] hover:bg-[var(--bg-card-hover)] hover:text-white"
          onClick={() => setAboutOpen(true)}
        >
          <Info className="h-5 w-5" />
        </button>
        <button
          type="button"
          title="Settings"
          aria-label="Settings"
          className="flex h-9 w-9 items-center justify-center rounded-lg text-[var(--text-muted)] hover:bg-[var(--bg-card-hover)] hover:text-white"
          onClick={onOpenSettings}
        >
          <Settings className="h-5 w-5" />
        </button>
      </div>
      {aboutOpen ? <AboutDialog onClose={() => setAboutOpen(false)} onOpenLink={onOpenLink} /> : null}
    </nav>
  );
}
