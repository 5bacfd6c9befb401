import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { alert, callCommand, choosePath, confirm, openExternal, receiveCommand, subscribeEvent } from './bridge.js';
import { resultBannerTone } from './logic/badges.js';
import { bulkDisableMessage, disableMessage } from './logic/messages.js';
import { canUndo as undoAvailable, checkedState, countPlugins } from './logic/pluginCounts.js';
import { readUiSettings } from './logic/uiSettings.js';
import { createRootFlows } from './root/rootFlows.js';
import { rootReducer } from './root/rootReducer.js';
import { initialRootState } from './root/rootState.js';
import { createStore } from './root/store.js';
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

const bridge = { callCommand, receiveCommand, subscribeEvent, confirm, alert, choosePath, openExternal };
const splash = { complete: () => window.completeLoader?.(), hide: () => window.hideLoader?.() };

// The one top-level component. It owns all state that more than one component needs, in one
// store its flows change, runs the start-up behind the document's splash, and hands values and
// callbacks down to components that only show and report.
export default function AppRoot() {
  const [root] = useState(() => {
    const store = createStore(initialRootState({ settings: readUiSettings(window.localStorage) }), rootReducer);
    const schedule = (fn, ms) => setTimeout(fn, ms);
    const repeat = (fn, ms) => {
      const id = setInterval(fn, ms);
      return () => clearInterval(id);
    };
    return { store, started: { current: false }, ...createRootFlows({ bridge, get: store.get, dispatch: store.dispatch, schedule, repeat, splash, storage: window.localStorage }) };
  });
  const { store, flows, actions, view, withReports } = root;
  // Opening the dialog is for the plug-in the panel shows.
  const uninstallActions = useMemo(() => ({ ...root.uninstall, open: () => root.uninstall.open(store.get().selectedPlugin) }), [root, store]);
  const { dispatch } = store;
  const state = useSyncExternalStore(store.subscribe, store.get);
  const {
    plugins, loading, scanning, progress, currentStep, selectedPlugin, selectedPluginIds, filterFormat, filterEnabled,
    searchQuery, errorMessage, successMessage, sortField, sortDirection, settingsOpen, manageOpen, apiAvailable, tagData,
    selectedTagId, actionLog, importDialogOpen, question, dashboardData, detailsFocus,
    uninstall: uninstallState, listImport, licenseImport, settingsForm, duplicateFinder,
  } = state;

  useEffect(() => {
    // Strict mode mounts the root twice; the start-up must run once.
    if (root.started.current) return;
    root.started.current = true;
    flows.startUp();
  }, [root, flows]);
  useEffect(() => () => flows.tearDown(), [flows]);

  const shown = useMemo(
    () => view.shown(state),
    [view, plugins, filterFormat, filterEnabled, selectedTagId, tagData, searchQuery, sortField, sortDirection],
  );
  // Which list is shown: another search, filter or sort is a new list, whose active row starts
  // at its first row.
  const listKey = JSON.stringify([filterFormat, filterEnabled, selectedTagId, searchQuery, sortField, sortDirection]);
  const counts = useMemo(() => countPlugins(plugins), [plugins]);
  const selectedPluginsState = useMemo(() => checkedState(plugins, selectedPluginIds), [plugins, selectedPluginIds]);
  // The Manage view's record carries the tags and the action log the root holds beside it.
  const manageData = useMemo(() => ({ ...dashboardData, tagData, actionLog }), [dashboardData, tagData, actionLog]);

  if (loading) return null;
  const answerYes = () => actions.answerQuestion(true);
  const answerNo = () => actions.answerQuestion(false);

  return (
    // Clipped, not hidden: nothing scrolls the window's content out of place, not even a focused
    // control past its edge. While a scan runs, all of it is inert under the scan screen, which
    // the overlay draws outside it.
    <div className="flex h-full w-full overflow-clip bg-main text-dark" inert={scanning}>
      <Sidebar
        filterFormat={filterFormat}
        setFilterFormat={view.chooseFormat}
        filterEnabled={filterEnabled}
        setFilterEnabled={view.chooseStatus}
        counts={counts}
        onOpenSettings={root.settings.open}
        manageOpen={manageOpen}
        onToggleManage={view.toggleManage}
        apiAvailable={apiAvailable}
        onOpenLink={root.links.openLink}
      />
      {manageOpen ? (
        <ManageView
          dashboardData={manageData}
          licenseImport={licenseImport}
          licenseImportActions={root.licenseImport}
          duplicateFinder={duplicateFinder}
          duplicateActions={root.duplicates}
        />
      ) : (
        <main className="flex min-w-0 flex-1 flex-col">
          <Toolbar
            searchQuery={searchQuery}
            setSearchQuery={view.search}
            onRefresh={withReports.refresh}
            scanning={scanning}
            pluginCount={shown.length}
            onExportAll={actions.exportAll}
            onExportSelected={actions.exportSelected}
            selectedCount={selectedPluginIds.size}
            onImportList={root.listImport.open}
            onBulkDisable={actions.bulkDisable}
            onBulkEnable={actions.bulkEnable}
            onBulkDelete={withReports.bulkDelete}
            sortField={sortField}
            sortDirection={sortDirection}
            onToggleSort={view.toggleSort}
            filterFormat={filterFormat}
            filterEnabled={filterEnabled}
            tagData={tagData}
            selectedTagId={selectedTagId}
            onSelectTag={view.chooseTag}
            tagActions={root.tags}
            canUndo={undoAvailable(actionLog)}
            canRedo={false}
            onUndo={withReports.undo}
            onRedo={actions.redo}
            selectedPluginsState={selectedPluginsState}
          />
          {errorMessage || successMessage ? (
            <div className="flex shrink-0 flex-col gap-2 px-4 pt-1 min-[1100px]:px-6" data-testid="banners">
              {errorMessage ? <Banner tone="red" text={errorMessage} testId="error-banner" onClose={() => dispatch({ type: 'errorCleared' })} /> : null}
              {successMessage ? (
                <Banner tone={resultBannerTone(successMessage)} text={successMessage} testId="result-banner" onClose={() => dispatch({ type: 'successCleared' })} />
              ) : null}
            </div>
          ) : null}
          <div className="flex min-h-0 flex-1 gap-3 px-4 pt-3 pb-4 min-[1100px]:gap-4 min-[1100px]:px-6 min-[1100px]:pb-6">
            <div className="flex min-h-0 min-w-0 flex-1">
              <PluginList
                plugins={shown}
                listKey={listKey}
                selectedPlugin={selectedPlugin}
                selectedPluginIds={selectedPluginIds}
                onSelectPlugin={view.selectPlugin}
                onTogglePlugin={actions.togglePlugin}
                onToggleSelection={view.toggleSelection}
                onSelectAll={view.selectAll}
                onClearSelection={view.clearSelection}
              />
            </div>
            {selectedPlugin ? (
              <PluginDetailsPanel
                plugin={selectedPlugin}
                uninstall={uninstallState}
                focusRequest={detailsFocus}
                tagData={tagData}
                onToggle={() => actions.toggleWithConfirmation(selectedPlugin)}
                onReveal={() => actions.revealPlugin(selectedPlugin)}
                onMove={(folder) => withReports.movePlugin(selectedPlugin, folder)}
                onUninstall={uninstallActions}
                onClose={view.closeDetails}
                tagActions={root.tags}
                licenseActions={root.license}
                onOpenShopLink={root.links.openShopLink}
              />
            ) : null}
          </div>
        </main>
      )}

      <SettingsDialog isOpen={settingsOpen} form={settingsForm} actions={root.settings} />
      <RescanOverlay isScanning={scanning} progress={progress} currentStep={currentStep} />
      <ConfirmDialog
        isOpen={question?.kind === 'disablePlugins'}
        title="Disable Plugins"
        message={bulkDisableMessage(question?.pluginCount ?? 0)}
        confirmText="Disable Selected"
        cancelText="Cancel"
        confirmButtonClass={DANGER_BUTTON}
        onConfirm={answerYes}
        onCancel={answerNo}
      />
      <ConfirmDialog
        isOpen={question?.kind === 'disablePlugin'}
        title="Disable Plugin"
        message={disableMessage(question?.pluginName ?? '')}
        confirmText="Disable Plugin"
        cancelText="Cancel"
        confirmButtonClass={DANGER_BUTTON}
        onConfirm={answerYes}
        onCancel={answerNo}
      />
      <ImportListDialog
        isOpen={importDialogOpen}
        listImport={listImport}
        onChooseFile={root.listImport.chooseFile}
        onImport={root.listImport.runImport}
        onDone={root.listImport.done}
        onClose={root.listImport.close}
      />
    </div>
  );
}
