import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { callCommand, confirm, receiveCommand, subscribeEvent } from './bridge.js';
import { resultBannerTone } from './logic/badges.js';
import { bulkDisableMessage, disableMessage } from './logic/messages.js';
import { canUndo as undoAvailable, checkedState, countPlugins, toggledSet } from './logic/pluginCounts.js';
import { installedAlongside } from './logic/leftovers.js';
import { createVisiblePlugins, nextSort } from './logic/pluginList.js';
import { readUiSettings, storeUiSettings } from './logic/uiSettings.js';
import { closedBulkDisableConfirm, closedDisableConfirm, createPluginActions } from './root/pluginActions.js';
import { createScanFlows } from './root/scanFlows.js';
import Banner from './components/Banner.jsx';
import ConfirmDialog from './components/ConfirmDialog.jsx';
import ImportListDialog from './components/ImportListDialog.jsx';
import ManageView from './components/ManageView.jsx';
import PluginDetailsPanel from './components/PluginDetailsPanel.jsx';
import PluginList from './components/PluginList.jsx';
import RescanOverlay from './components/RescanOverlay.jsx';
import SettingsDialog from './components/SettingsDialog.jsx';
import Sidebar from './components/Sidebar.jsx';
import Toolbar from './components/Toolbar.jsx';

const DANGER_BUTTON = 'rounded-full bg-rose-600 px-4 py-2 font-semibold text-white hover:bg-rose-700';

function initialDashboardData() {
  return { duplicates: [], nonStandard: [], diskUsage: null, formatCoverage: null, tagData: null, actionLog: null };
}

const bridge = { callCommand, receiveCommand, subscribeEvent, confirm };
const splash = { complete: () => window.completeLoader?.(), hide: () => window.hideLoader?.() };

// The one top-level component. It owns all state that more than one component needs, runs the
// start-up behind the document's splash, and hands values and callbacks down to components that
// only show and report.
export default function AppRoot() {
  const [plugins, setPlugins] = useState([]);
  const [loading, setLoading] = useState(true);
  const [scanning, setScanning] = useState(false);
  const [progress, setProgress] = useState(0);
  const [currentStep, setCurrentStep] = useState('');
  const [selectedPlugin, setSelectedPlugin] = useState(null);
  const [selectedPluginIds, setSelectedPluginIds] = useState(() => new Set());
  const [filterFormat, setFilterFormat] = useState('ALL');
  const [filterEnabled, setFilterEnabled] = useState(null);
  const [searchQuery, setSearchQuery] = useState('');
  const [errorMessage, setErrorMessage] = useState(null);
  const [successMessage, setSuccessMessage] = useState(null);
  const [sortField, setSortField] = useState('name');
  const [sortDirection, setSortDirection] = useState('asc');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [manageOpen, setManageOpen] = useState(false);
  const [apiAvailable, setApiAvailable] = useState(true);
  const [tagData, setTagData] = useState(null);
  const [selectedTagId, setSelectedTagId] = useState(null);
  const [actionLog, setActionLog] = useState(null);
  const [importDialogOpen, setImportDialogOpen] = useState(false);
  const [settings, setSettings] = useState(() => readUiSettings(window.localStorage));
  const [bulkDisableConfirm, setBulkDisableConfirm] = useState(closedBulkDisableConfirm);
  const [disableConfirm, setDisableConfirm] = useState(closedDisableConfirm);
  const [dashboardData, setDashboardData] = useState(initialDashboardData);
  const [, setInitialized] = useState(false);
  const startedUp = useRef(false);

  // The flows read the newest state through this, not the values of the render they began in.
  const latest = useRef({});
  latest.current = { plugins, selectedPlugin, selectedPluginIds, settings, actionLog, currentStep, sortField, sortDirection };

  const { flows, actions } = useMemo(() => {
    const set = {
      setPlugins, setLoading, setScanning, setProgress, setCurrentStep, setSelectedPlugin, setSelectedPluginIds,
      setFilterEnabled, setErrorMessage, setSuccessMessage, setApiAvailable, setTagData, setActionLog,
      setBulkDisableConfirm, setDisableConfirm, setDashboardData, setInitialized,
    };
    const context = { bridge, get: () => latest.current, set, schedule: (fn, ms) => setTimeout(fn, ms) };
    const scanFlows = createScanFlows({ ...context, splash });
    return { flows: scanFlows, actions: createPluginActions({ ...context, flows: scanFlows }) };
  }, []);

  useEffect(() => {
    // Strict mode mounts the root twice; the start-up must run once.
    if (startedUp.current) return;
    startedUp.current = true;
    flows.startUp();
  }, [flows]);
  useEffect(() => () => flows.tearDown(), [flows]);

  // Sorted once per list or sort change; each keystroke, filter and tag only filters.
  const [visiblePlugins] = useState(createVisiblePlugins);
  const shown = useMemo(
    () => visiblePlugins(plugins, { filterFormat, filterEnabled, selectedTagId, tagData, searchQuery, sortField, sortDirection }),
    [visiblePlugins, plugins, filterFormat, filterEnabled, selectedTagId, tagData, searchQuery, sortField, sortDirection],
  );
  const counts = useMemo(() => countPlugins(plugins), [plugins]);
  const selectedPluginsState = useMemo(() => checkedState(plugins, selectedPluginIds), [plugins, selectedPluginIds]);
  const alongside = useMemo(() => (selectedPlugin ? installedAlongside(plugins, selectedPlugin) : null), [plugins, selectedPlugin]);
  // Counts the openings of a row's details from the keyboard in a row, each of which moves the
  // focus there; an opening by the pointer starts it again at 0, which moves nothing.
  const [detailsFocus, setDetailsFocus] = useState(0);
  const onSelectPlugin = useCallback((plugin, how) => {
    setSelectedPlugin(plugin);
    setDetailsFocus((n) => (how?.byKeyboard ? n + 1 : 0));
  }, []);

  const onToggleSelection = useCallback((id) => setSelectedPluginIds((ids) => toggledSet(ids, id)), []);
  const onSelectAll = useCallback(() => setSelectedPluginIds(new Set(shown.map((p) => p.id))), [shown]);
  const onClearSelection = useCallback(() => setSelectedPluginIds(new Set()), []);
  const onToggleSort = useCallback((field) => {
    const next = nextSort({ sortField: latest.current.sortField, sortDirection: latest.current.sortDirection }, field);
    setSortField(next.sortField);
    setSortDirection(next.sortDirection);
  }, []);

  // What removes, moves or finds plug-ins changes the disk-usage figures: they are loaded
  // again once it is done (not after a failure, which changed nothing).
  const thenReports = useCallback(
    (action) =>
      async (...args) => {
        const outcome = await action(...args);
        if (outcome !== false) await flows.reloadReports();
        return outcome;
      },
    [flows],
  );
  const withReports = useMemo(
    () => ({
      refresh: thenReports(flows.refresh),
      undo: thenReports(actions.undo),
      movePlugin: thenReports(actions.movePlugin),
      deletePlugin: thenReports(actions.deletePlugin),
      bulkDelete: thenReports(actions.bulkDelete),
      duplicatesRemoved: thenReports(flows.reloadFromDatabase),
    }),
    [thenReports, flows, actions],
  );

  const onSaveSettings = useCallback((next) => {
    setSettings(next);
    storeUiSettings(window.localStorage, next);
  }, []);

  if (loading) return null;

  return (
    // Clipped, not hidden: nothing scrolls the window's content out of place, not even a focused
    // control past its edge.
    <div className="flex h-full w-full overflow-clip bg-main text-dark">
      <Sidebar
        filterFormat={filterFormat}
        setFilterFormat={setFilterFormat}
        filterEnabled={filterEnabled}
        setFilterEnabled={setFilterEnabled}
        counts={counts}
        onOpenSettings={() => setSettingsOpen(true)}
        manageOpen={manageOpen}
        onToggleManage={() => setManageOpen((open) => !open)}
        apiAvailable={apiAvailable}
      />
      {manageOpen ? (
        <ManageView onRefreshPlugins={flows.reloadFromDatabase} onDuplicatesRemoved={withReports.duplicatesRemoved} dashboardData={dashboardData} />
      ) : (
        <main className="flex min-w-0 flex-1 flex-col">
          <Toolbar
            searchQuery={searchQuery}
            setSearchQuery={setSearchQuery}
            onRefresh={withReports.refresh}
            scanning={scanning}
            pluginCount={shown.length}
            onExportAll={actions.exportAll}
            onExportSelected={actions.exportSelected}
            selectedCount={selectedPluginIds.size}
            onImportList={() => setImportDialogOpen(true)}
            onBulkDisable={actions.bulkDisable}
            onBulkEnable={actions.bulkEnable}
            onBulkDelete={withReports.bulkDelete}
            sortField={sortField}
            sortDirection={sortDirection}
            onToggleSort={onToggleSort}
            filterFormat={filterFormat}
            filterEnabled={filterEnabled}
            tagData={tagData}
            selectedTagId={selectedTagId}
            onSelectTag={setSelectedTagId}
            onTagsChanged={flows.reloadTags}
            canUndo={undoAvailable(actionLog)}
            canRedo={false}
            onUndo={withReports.undo}
            onRedo={actions.redo}
            selectedPluginsState={selectedPluginsState}
          />
          {errorMessage || successMessage ? (
            <div className="flex shrink-0 flex-col gap-2 px-4 pt-1 min-[1100px]:px-6" data-testid="banners">
              {errorMessage ? <Banner tone="red" text={errorMessage} testId="error-banner" onClose={() => setErrorMessage(null)} /> : null}
              {successMessage ? (
                <Banner tone={resultBannerTone(successMessage)} text={successMessage} testId="result-banner" onClose={() => setSuccessMessage(null)} />
              ) : null}
            </div>
          ) : null}
          <div className="flex min-h-0 flex-1 gap-3 px-4 pt-3 pb-4 min-[1100px]:gap-4 min-[1100px]:px-6 min-[1100px]:pb-6">
            <div className="flex min-h-0 min-w-0 flex-1">
              <PluginList
                plugins={shown}
                selectedPlugin={selectedPlugin}
                selectedPluginIds={selectedPluginIds}
                onSelectPlugin={onSelectPlugin}
                onTogglePlugin={actions.togglePlugin}
                onToggleSelection={onToggleSelection}
                onSelectAll={onSelectAll}
                onClearSelection={onClearSelection}
              />
            </div>
            {selectedPlugin ? (
              <PluginDetailsPanel
                plugin={selectedPlugin}
                alongside={alongside}
                focusRequest={detailsFocus}
                tagData={tagData}
                onToggle={() => actions.toggleWithConfirmation(selectedPlugin)}
                onReveal={() => actions.revealPlugin(selectedPlugin)}
                onMove={(folder) => withReports.movePlugin(selectedPlugin, folder)}
                onDelete={(leftoversNotRemoved) => withReports.deletePlugin(selectedPlugin, leftoversNotRemoved)}
                onClose={() => setSelectedPlugin(null)}
                onTagsChanged={flows.reloadTags}
                onPluginUpdated={flows.reloadFromDatabase}
              />
            ) : null}
          </div>
        </main>
      )}

      <SettingsDialog isOpen={settingsOpen} onClose={() => setSettingsOpen(false)} settings={settings} onSaveSettings={onSaveSettings} />
      <RescanOverlay isScanning={scanning} progress={progress} currentStep={currentStep} />
      <ConfirmDialog
        isOpen={bulkDisableConfirm.isOpen}
        title="Disable Plugins"
        message={bulkDisableMessage(bulkDisableConfirm.pluginCount)}
        confirmText="Disable Selected"
        cancelText="Cancel"
        confirmButtonClass={DANGER_BUTTON}
        onConfirm={() => bulkDisableConfirm.onConfirm?.()}
        onCancel={() => (bulkDisableConfirm.onCancel ? bulkDisableConfirm.onCancel() : setBulkDisableConfirm(closedBulkDisableConfirm()))}
      />
      <ConfirmDialog
        isOpen={disableConfirm.isOpen}
        title="Disable Plugin"
        message={disableMessage(disableConfirm.pluginName)}
        confirmText="Disable Plugin"
        cancelText="Cancel"
        confirmButtonClass={DANGER_BUTTON}
        onConfirm={() => disableConfirm.onConfirm?.()}
        onCancel={() => setDisableConfirm(closedDisableConfirm())}
      />
      <ImportListDialog
        isOpen={importDialogOpen}
        onClose={() => setImportDialogOpen(false)}
        onImported={flows.reloadTags}
        onImportComplete={actions.importComplete}
      />
    </div>
  );
}
