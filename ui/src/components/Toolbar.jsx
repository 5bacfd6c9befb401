import { useEffect, useRef, useState } from 'react';
import { Check, Download, Power, PowerOff, Redo2, RefreshCw, Search, Trash2, Undo2, Upload } from 'lucide-react';
import { filterChipLabel } from '../logic/badges.js';
import SortMenu from './SortMenu.jsx';
import TagMenu from './TagMenu.jsx';

const FLASH_MS = 2000;

// A button that briefly shows "Success!" on its own colour in place of its label. The flash
// answers the click at once; the root reports the real outcome in its banners.
function FlashButton({ flashing, flashClass, className, icon: Icon, label, onClick }) {
  return (
    <button type="button" className={`flex items-center gap-1.5 text-sm ${flashing ? `${flashClass} rounded-full px-5 py-2 font-medium text-white` : className}`} onClick={onClick}>
      {flashing ? <Check className="h-4 w-4" aria-hidden="true" /> : <Icon className="h-4 w-4" aria-hidden="true" />}
      {flashing ? 'Success!' : label}
    </button>
  );
}

function IconButton({ label, icon: Icon, enabled, onClick }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      disabled={!enabled}
      className={`flex h-9 w-9 items-center justify-center rounded-full border border-[var(--border-light)] ${
        enabled ? 'hover:bg-black/5' : 'cursor-not-allowed opacity-30'
      }`}
      onClick={onClick}
    >
      <Icon className="h-4 w-4" />
    </button>
  );
}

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
  onTagsChanged,
  canUndo,
  canRedo,
  onUndo,
  onRedo,
  selectedPluginsState,
}) {
  const [exportFlash, setExportFlash] = useState(false);
  const [toggleFlash, setToggleFlash] = useState(false);
  const [uninstallFlash, setUninstallFlash] = useState(false);
  const timers = useRef([]);

  const flashFor = (setFlash) => {
    setFlash(true);
    timers.current.push(setTimeout(() => setFlash(false), FLASH_MS));
  };

  // New ticks end every flash, the uninstall one included, which has no time of its own.
  useEffect(() => {
    setExportFlash(false);
    setToggleFlash(false);
    setUninstallFlash(false);
  }, [selectedCount]);

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const state = selectedPluginsState;
  return (
    <header className="px-6 pt-5 pb-3">
      <div className="mb-4 flex items-start justify-between">
        <h1 className="text-4xl leading-none text-[var(--text-dark)]" style={{ fontFamily: "'Climate Crisis', cursive" }}>
          Vosterly
        </h1>
        <button
          type="button"
          className={`btn-accent flex items-center gap-2 ${scanning ? 'opacity-50' : ''}`}
          disabled={scanning}
          title={scanning ? 'Scanning...' : 'Scan for new plugins'}
          onClick={onRefresh}
        >
          <RefreshCw className={`h-4 w-4 ${scanning ? 'animate-spin' : ''}`} aria-hidden="true" />
          Refresh Plugins
        </button>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <div className="flex items-center gap-2 rounded-full bg-[var(--bg-card)] py-1.5 pr-1.5 pl-4 text-sm text-white" data-testid="filter-chip">
          <span>{filterChipLabel(filterFormat, filterEnabled)}</span>
          <span className="rounded-full bg-[var(--accent)] px-2 py-0.5 text-xs font-semibold text-[var(--text-dark)]" data-testid="plugin-count">
            {pluginCount}
          </span>
        </div>
        <div className="relative max-w-md min-w-40 flex-1 basis-40">
          <Search className="pointer-events-none absolute top-1/2 left-3 h-4 w-4 -translate-y-1/2 text-gray-400" aria-hidden="true" />
          <input
            type="search"
            value={searchQuery}
            placeholder="Search plugins by name or manufacturer..."
            aria-label="Search plugins"
            className="w-full rounded-full border border-[var(--border-light)] bg-white py-2 pr-4 pl-9 text-sm focus:border-[var(--accent-dark)] focus:outline-none"
            onChange={(event) => setSearchQuery(event.target.value)}
          />
        </div>
        <SortMenu sortField={sortField} sortDirection={sortDirection} onToggleSort={onToggleSort} />
        <TagMenu tagData={tagData} selectedTagId={selectedTagId} onSelectTag={onSelectTag} onTagsChanged={onTagsChanged} />
        <IconButton label="Undo" icon={Undo2} enabled={canUndo} onClick={onUndo} />
        <IconButton label="Redo" icon={Redo2} enabled={canRedo} onClick={onRedo} />
        <FlashButton
          flashing={exportFlash}
          flashClass="bg-emerald-500"
          className="btn-light px-4"
          icon={Download}
          label={selectedCount > 0 ? 'Export List (Selected)' : 'Export List'}
          onClick={() => {
            if (selectedCount > 0) onExportSelected();
            else onExportAll();
            flashFor(setExportFlash);
          }}
        />
        <button type="button" className="btn-light flex items-center gap-1.5 px-4 text-sm" onClick={onImportList}>
          <Upload className="h-4 w-4" aria-hidden="true" />
          Import List
        </button>
        {selectedCount > 0 ? (
          <>
            {state.allEnabled || state.mixed ? (
              <FlashButton
                flashing={toggleFlash}
                flashClass="bg-rose-500"
                className="btn-dark"
                icon={PowerOff}
                label="Disable Selected"
                onClick={() => {
                  onBulkDisable();
                  flashFor(setToggleFlash);
                }}
              />
            ) : null}
            {state.allDisabled || state.mixed ? (
              <FlashButton
                flashing={toggleFlash}
                flashClass="bg-green-500"
                className="btn-dark"
                icon={Power}
                label="Enable Selected"
                onClick={() => {
                  onBulkEnable();
                  flashFor(setToggleFlash);
                }}
              />
            ) : null}
            <FlashButton
              flashing={uninstallFlash}
              flashClass="bg-red-600"
              className="rounded-full bg-red-600 px-5 py-2 font-medium text-white hover:bg-red-700"
              icon={Trash2}
              label="Uninstall Selected"
              onClick={() => {
                onBulkDelete();
                setUninstallFlash(true);
              }}
            />
          </>
        ) : null}
      </div>
    </header>
  );
}
