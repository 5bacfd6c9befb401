import { Download, Redo2, RefreshCw, Search, Undo2, Upload } from 'lucide-react';
import { filterChipLabel } from '../logic/badges.js';
import BulkActions from './BulkActions.jsx';
import FlashButton from './FlashButton.jsx';
import SortMenu from './SortMenu.jsx';
import SteadyLabel from './SteadyLabel.jsx';
import TagMenu from './TagMenu.jsx';
import { useFlashes } from './useFlashes.js';

const EXPORT_LABELS = ['Export List', 'Export List (Selected)', 'Success!'];

function IconButton({ label, icon: Icon, enabled, onClick }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      disabled={!enabled}
      className={`flex h-9 w-9 shrink-0 items-center justify-center rounded-full border border-[var(--border-light)] ${
        enabled ? 'hover:bg-black/5' : 'cursor-not-allowed opacity-30'
      }`}
      onClick={onClick}
    >
      <Icon className="h-4 w-4" />
    </button>
  );
}

// The header above the list: the title and the refresh on the first row; on the second, the
// filter chip, the search, the sort and tag menus, undo and redo, export and import, and last
// the actions on the ticked plug-ins. The second row wraps where the window is narrow; every
// button keeps its words. The chip, the sort and tag buttons and the export button keep one
// width whatever they show, so choosing a sort key or a tag, or a flash, moves nothing beside
// them.
export default function Toolbar({
  searchQuery,
  setSearchQuery,
  onRefresh,
  scanning,
  pluginCount,
  onExportAll,
  onExportSelected,
  selectedCount,
  onImportList,
  onBulkDisable,
  onBulkEnable,
  onBulkDelete,
  sortField,
  sortDirection,
  onToggleSort,
  filterFormat,
  filterEnabled,
  tagData,
  selectedTagId,
  onSelectTag,
  tagActions,
  canUndo,
  canRedo,
  onUndo,
  onRedo,
  selectedPluginsState,
}) {
  // Export, enable/disable and uninstall flash; a change of the ticks ends all three.
  const flashes = useFlashes(selectedCount);
  const { flashing, outcomes, after } = flashes;
  const chipLabel = filterChipLabel(filterFormat, filterEnabled);
  const exportLabel = selectedCount > 0 ? 'Export List (Selected)' : 'Export List';

  return (
    <header className="px-4 pt-4 pb-2 min-[1100px]:px-6 min-[1100px]:pt-5" data-testid="toolbar">
      <div className="mb-3 flex items-center justify-between gap-4">
        <h1 className="shrink-0 text-4xl leading-none text-[var(--text-dark)]" style={{ fontFamily: "'Climate Crisis', cursive" }}>
          Vosterly
        </h1>
        <button
          type="button"
          className={`btn-accent flex shrink-0 items-center gap-2 whitespace-nowrap ${scanning ? 'opacity-50' : ''}`}
          disabled={scanning}
          title={scanning ? 'Scanning...' : 'Scan for new plugins'}
          onClick={onRefresh}
        >
          <RefreshCw className={`h-4 w-4 ${scanning ? 'animate-spin' : ''}`} aria-hidden="true" />
          Refresh Plugins
        </button>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <div
          className="flex w-44 shrink-0 items-center justify-between gap-2 rounded-full bg-[var(--bg-card)] py-1.5 pr-1.5 pl-4 text-sm text-white"
          data-testid="filter-chip"
          title={chipLabel}
        >
          <span className="truncate" data-testid="filter-label">{chipLabel}</span>
          <span className="shrink-0 rounded-full bg-[var(--accent)] px-2 py-0.5 text-xs font-semibold text-[var(--text-dark)]" data-testid="plugin-count">
            {pluginCount}
          </span>
        </div>
        {/* Never narrower than its placeholder. */}
        <div className="relative max-w-md min-w-[22rem] flex-1">
          <Search className="pointer-events-none absolute top-1/2 left-3 h-4 w-4 -translate-y-1/2 text-gray-400" aria-hidden="true" />
          <input
            type="search"
            value={searchQuery}
            placeholder="Search plugins by name or manufacturer..."
            aria-label="Search plugins"
            className="w-full rounded-full border border-[var(--border-light)] bg-white py-2 pr-4 pl-9 text-sm focus:border-[var(--accent-dark)]"
            onChange={(event) => setSearchQuery(event.target.value)}
          />
        </div>
        <SortMenu sortField={sortField} sortDirection={sortDirection} onToggleSort={onToggleSort} />
        <TagMenu tagData={tagData} selectedTagId={selectedTagId} onSelectTag={onSelectTag} tagActions={tagActions} />
        <div className="flex items-center gap-2">
          <IconButton label="Undo" icon={Undo2} enabled={canUndo} onClick={onUndo} />
          <IconButton label="Redo" icon={Redo2} enabled={canRedo} onClick={onRedo} />
        </div>
        <FlashButton
          flashing={flashing.export}
          outcomes={outcomes.export}
          flashClass="h-9 border border-transparent bg-emerald-500"
          className="btn-light h-9 px-4"
          icon={Download}
          label={exportLabel}
          onClick={() => after('export', selectedCount > 0 ? onExportSelected : onExportAll)}
        >
          <SteadyLabel text={flashing.export ? 'Success!' : exportLabel} forms={EXPORT_LABELS} />
        </FlashButton>
        <button type="button" className="btn-light flex h-9 items-center gap-1.5 px-4 text-sm whitespace-nowrap" onClick={onImportList}>
          <Upload className="h-4 w-4" aria-hidden="true" />
          Import List
        </button>
        <BulkActions
          selectedCount={selectedCount}
          selectedPluginsState={selectedPluginsState}
          onBulkDisable={onBulkDisable}
          onBulkEnable={onBulkEnable}
          onBulkDelete={onBulkDelete}
          flashes={flashes}
        />
      </div>
    </header>
  );
}
