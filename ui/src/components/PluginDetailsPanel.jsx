import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Cpu, ExternalLink, FolderOpen, Globe, Info, MoveRight, Power, PowerOff, Trash2, X } from 'lucide-react';
import { architectureChip } from '../logic/badges.js';
import { detailsSizeText } from '../logic/byteSizeText.js';
import LicenseBox from './LicenseBox.jsx';
import MoveForm from './MoveForm.jsx';
import PluginTagRow from './PluginTagRow.jsx';
import UninstallDialog from './UninstallDialog.jsx';
import { useEscape } from './useEscape.js';

const TILE_COLOURS = { AU: 'bg-purple-600', VST: 'bg-orange-500', VST3: 'bg-cyan-600' };

const CHIP_TONES = {
  green: 'bg-green-100 text-green-700',
  blue: 'bg-blue-100 text-blue-700',
  orange: 'bg-orange-100 text-orange-700',
  grey: 'bg-gray-100 text-gray-600',
};

function rowOf(pluginId) {
  return document.querySelector(`[data-testid="plugin-row"][data-plugin-id="${CSS.escape(String(pluginId))}"]`);
}

function rowAt(place) {
  return document.querySelector(`[data-index="${place}"] [data-testid="plugin-row"]`);
}

function InfoRow({ label, children }) {
  return (
    <div className="flex items-baseline justify-between gap-3 text-sm">
      <span className="shrink-0 text-gray-500">{label}</span>
      {children}
    </div>
  );
}

// The selected plug-in and every action on it alone. The panel stays mounted while the user
// picks other plug-ins: the move box and the tag colour carry over, the rest starts afresh.
// A row opened from the keyboard hands the focus to the panel (`focusRequest` counts those
// openings), and gets it back when the panel closes, so the keyboard goes on where it was.
export default function PluginDetailsPanel({ plugin, uninstall, focusRequest = 0, tagData, onToggle, onReveal, onMove, onUninstall, onClose, onOpenShopLink, tagActions, licenseActions }) {
  const [moveOpen, setMoveOpen] = useState(false);
  const [destination, setDestination] = useState('');
  const column = useRef(null);
  const openedFrom = useRef(null);
  const moveButton = useRef(null);
  useEscape(onClose);

  useEffect(() => {
    column.current?.scrollTo?.({ top: 0 });
  }, [plugin.id]);

  useEffect(() => {
    if (!focusRequest) return;
    openedFrom.current = document.activeElement;
    column.current?.focus({ preventScroll: true });
  }, [focusRequest]);

  // Where the plug-in's row stands in the list, kept while the panel is shown: the row may be
  // gone when the panel closes (the plug-in uninstalled), and the row now in its place takes
  // the focus then.
  const shownId = useRef(plugin.id);
  const rowPlace = useRef(null);
  useLayoutEffect(() => {
    shownId.current = plugin.id;
    const place = rowOf(plugin.id)?.closest('[data-index]')?.dataset.index;
    if (place !== undefined) rowPlace.current = Number(place);
  });

  // A panel that closes with the focus in it (or with the control that had it) leaves the
  // keyboard at the plug-in's row, or at the row now in its place, or else at the list's header.
  useEffect(
    () => () => {
      const lost = !document.activeElement || document.activeElement === document.body;
      if (!lost) return;
      const place = rowPlace.current;
      const opened = openedFrom.current?.isConnected ? openedFrom.current : null;
      const target =
        rowOf(shownId.current) ??
        opened ??
        (place === null ? null : rowAt(place) ?? rowAt(place - 1)) ??
        document.querySelector('[data-testid="select-all"]');
      target?.focus();
    },
    [],
  );

  // The box goes, and the focus in it with it: the keyboard goes on from the button that opened it.
  const closeMoveForm = () => {
    const focusInForm = column.current?.querySelector('[data-testid="move-form"]')?.contains(document.activeElement);
    setMoveOpen(false);
    setDestination('');
    if (focusInForm) moveButton.current?.focus();
  };

  const chip = plugin.architecture ? architectureChip(plugin.architecture) : null;

  return (
    <aside
      ref={column}
      tabIndex={-1}
      aria-label="Plugin Details"
      data-testid="details-panel"
      className="flex w-80 shrink-0 flex-col gap-4 overflow-y-auto rounded-xl bg-white p-4 min-[1100px]:w-96 min-[1100px]:p-5"
    >
      <div className="flex items-center justify-between">
        <h2 className="font-semibold text-[var(--text-dark)]">Plugin Details</h2>
        <button type="button" aria-label="Close details" className="rounded p-1 text-gray-500 hover:bg-gray-100" onClick={onClose}>
          <X className="h-5 w-5" />
        </button>
      </div>

      <div className="flex items-start gap-3">
        <div className={`flex h-14 w-14 shrink-0 items-center justify-center rounded-xl text-sm font-bold text-white ${TILE_COLOURS[plugin.format] ?? 'bg-gray-500'}`}>
          {plugin.format}
        </div>
        <div className="min-w-0 flex-1">
          <div className="text-xl font-bold break-words text-[var(--text-dark)]" data-testid="details-name">
            {plugin.name}
          </div>
          <div className="text-sm text-[var(--text-muted)]">{plugin.manufacturer}</div>
          <div className="mt-2 flex flex-wrap gap-1.5">
            <span
              data-testid="status-chip"
              className={`rounded-full px-2 py-0.5 text-xs font-semibold ${plugin.enabled ? 'bg-[var(--accent)] text-[var(--text-dark)]' : 'bg-gray-200 text-gray-600'}`}
            >
              {plugin.enabled ? 'Enabled' : 'Disabled'}
            </span>
            {chip ? (
              <span className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium ${CHIP_TONES[chip.tone]}`}>
                <Cpu className="h-3 w-3" aria-hidden="true" />
                {chip.text}
              </span>
            ) : null}
          </div>
        </div>
      </div>

      {tagData ? <PluginTagRow plugin={plugin} tagData={tagData} tagActions={tagActions} /> : null}

      <div className="flex flex-col gap-2 rounded-xl bg-gray-50 p-4">
        <InfoRow label="Version">
          <span className="truncate font-mono">{plugin.version}</span>
        </InfoRow>
        {plugin.file_size > 0 ? (
          <InfoRow label="Size">
            <span>{detailsSizeText(plugin.file_size)}</span>
          </InfoRow>
        ) : null}
        {plugin.modified_date ? (
          <InfoRow label="Modified">
            <span>{plugin.modified_date}</span>
          </InfoRow>
        ) : null}
        <div className="border-t border-gray-200 pt-2 text-sm">
          <div className="text-gray-500">Location</div>
          <div className="font-mono text-xs break-all text-[var(--text-dark)]" data-testid="details-path">
            {plugin.path}
          </div>
        </div>
      </div>

      <LicenseBox plugin={plugin} licenseActions={licenseActions} />

      <section className="rounded-xl bg-gray-100 p-4" aria-label="Shop Info">
        <h3 className="mb-2 flex items-center gap-2 font-semibold text-[var(--text-dark)]">
          <Globe className="h-4 w-4 text-[var(--accent-dark)]" aria-hidden="true" />
          Shop Info
        </h3>
        {plugin.current_price ? (
          <div className="flex flex-col gap-2">
            {plugin.short_description ? <p className="text-sm text-gray-600">{plugin.short_description}</p> : null}
            <div className="rounded-lg bg-white p-3">
              <div className="text-xs text-gray-500">Current Price</div>
              <div className="text-lg font-bold text-green-600">{plugin.current_price}</div>
            </div>
            {plugin.shop_url ? (
              <button
                type="button"
                className="btn-dark flex items-center justify-center gap-2 text-sm"
                onClick={() => onOpenShopLink(plugin)}
              >
                <ExternalLink className="h-4 w-4" aria-hidden="true" />
                Shop Link
              </button>
            ) : null}
          </div>
        ) : (
          <p className="flex items-center gap-2 text-sm text-gray-500">
            <Info className="h-4 w-4" aria-hidden="true" />
            Not found in price database
          </p>
        )}
      </section>

      <div className="mt-auto flex flex-col gap-2">
        {plugin.enabled ? (
          <button type="button" className="flex items-center justify-center gap-2 rounded-full bg-rose-100 px-4 py-2 font-medium text-rose-700 hover:bg-rose-200" onClick={onToggle}>
            <PowerOff className="h-4 w-4" aria-hidden="true" />
            Disable Plugin
          </button>
        ) : (
          <button type="button" className="flex items-center justify-center gap-2 rounded-full bg-green-100 px-4 py-2 font-medium text-green-700 hover:bg-green-200" onClick={onToggle}>
            <Power className="h-4 w-4" aria-hidden="true" />
            Enable Plugin
          </button>
        )}
        <button type="button" className="btn-light flex items-center gap-2 text-sm" onClick={onReveal}>
          <FolderOpen className="h-4 w-4" aria-hidden="true" />
          <span className="flex-1 text-left">Reveal in Finder</span>
          <ExternalLink className="h-4 w-4" aria-hidden="true" />
        </button>
        <button ref={moveButton} type="button" className="btn-light flex items-center gap-2 text-sm" onClick={() => setMoveOpen(true)}>
          <MoveRight className="h-4 w-4" aria-hidden="true" />
          Move Plugin...
        </button>
        <button type="button" className="flex items-center gap-2 rounded-full border border-red-200 px-5 py-2 text-sm font-medium text-red-600 hover:bg-red-50" onClick={onUninstall.open}>
          <Trash2 className="h-4 w-4" aria-hidden="true" />
          Uninstall...
        </button>
        {moveOpen ? (
          <MoveForm
            scroller={column}
            destination={destination}
            setDestination={setDestination}
            onMove={(folder) => {
              onMove(folder);
              closeMoveForm();
            }}
            onCancel={closeMoveForm}
          />
        ) : null}
      </div>
      {uninstall.isOpen && uninstall.plugin?.id === plugin.id ? (
        <UninstallDialog
          plugin={plugin}
          searching={uninstall.searching}
          choices={uninstall.choices}
          selected={uninstall.selected}
          onToggleLeftover={onUninstall.toggleLeftover}
          onUninstall={onUninstall.confirm}
          onClose={onUninstall.close}
        />
      ) : null}
    </aside>
  );
}
