// The settings dialog's flows: the page settings and the bin. Edits change a working copy only;
// "Save Settings" is the one moment they reach the back end, and the page stores them only once
// the back end has taken them all. Closing the dialog keeps the edits for the next opening;
// "Cancel" drops them.
import { binEmptiedMessage } from '../logic/messages.js';
import { binMoveNeeded, moveBinThenSave, saveBackEndSettings } from '../logic/saveSettings.js';
import { addCustomFolder, binPathInFolder, removeCustomFolder, replacePluginFolder } from '../logic/settingsEdits.js';
import { forgetUiSettings, storeUiSettings } from '../logic/uiSettings.js';
import { setsPart, withFields, withPart } from './stateChanges.js';

const NO_NOTICES = { locationChanged: false, customAdded: false, customRemoved: false };

export function freshSettingsForm(settings) {
  return {
    working: settings,
    binStats: { count: 0, total_size: 0 },
    emptying: false,
    movingBin: false,
    confirmingEmpty: false,
    confirmingReset: false,
    resetting: false,
    notices: NO_NOTICES,
  };
}

const formWith = (state, fields) => withPart(state, 'settingsForm', fields);
const form = (fields) => setsPart('settingsForm', fields);
// An edit of the working copy, with the notice it raises where it raises one.
const edited = (state, working, notice) => {
  const { notices } = state.settingsForm;
  return formWith(state, notice ? { working, notices: { ...notices, [notice]: true } } : { working });
};

export const settingsChanges = {
  // The bin's question is asked afresh each time: an opening never shows one left from before.
  settingsOpened: (state) => withFields(formWith(state, { confirmingEmpty: false }), { settingsOpen: true }),
  settingsClosed: (state) => withFields(state, { settingsOpen: false }),
  // "Cancel" drops the edits and closes.
  settingsCancelled: (state) => withFields(formWith(state, { working: state.settings, notices: NO_NOTICES }), { settingsOpen: false }),
  // The saved settings become the working copy's start, and the dialog closes.
  settingsSaved: (state, { settings }) => withFields(formWith(state, { working: settings, notices: NO_NOTICES }), { settings, settingsOpen: false }),
  binStatsLoaded: (state, { binStats }) => formWith(state, { binStats }),
  pluginFolderReplaced: (state, { folder, chosen }) => edited(state, replacePluginFolder(state.settingsForm.working, folder, chosen), 'locationChanged'),
  // A folder listed already adds nothing and tells nothing.
  customFolderAdded: (state, { folder }) => {
    const working = addCustomFolder(state.settingsForm.working, folder);
    return working ? edited(state, working, 'customAdded') : state;
  },
  customFolderRemoved: (state, { folder }) => edited(state, removeCustomFolder(state.settingsForm.working, folder), 'customRemoved'),
  exportFolderChosen: (state, { folder }) => edited(state, { ...state.settingsForm.working, exportPath: folder }),
  binFolderChosen: (state, { folder }) => edited(state, { ...state.settingsForm.working, binPath: binPathInFolder(folder) }),
  noticeDismissed: (state, { name }) => formWith(state, { notices: { ...state.settingsForm.notices, [name]: false } }),
  // Asked only when the bin holds something.
  emptyBinAsked: (state) => (state.settingsForm.binStats.count !== 0 ? formWith(state, { confirmingEmpty: true }) : state),
  emptyBinCancelled: form({ confirmingEmpty: false }),
  binEmptyingBegun: form({ emptying: true }),
  binEmptied: form({ binStats: { count: 0, total_size: 0 }, confirmingEmpty: false }),
  binEmptyingEnded: form({ emptying: false }),
  binMoveBegun: form({ movingBin: true }),
  binMoveEnded: form({ movingBin: false }),
  resetAsked: form({ confirmingReset: true }),
  resetCancelled: form({ confirmingReset: false }),
  resetBegun: form({ confirmingReset: false, resetting: true }),
  resetFailed: form({ resetting: false }),
};

export function createSettingsFlows({ bridge, get, dispatch, storage }) {
  const callCommand = (name, args) => bridge.callCommand(name, args);

  // A folder chooser that never throws: a chooser that cannot be shown counts as cancelled.
  async function chooseFolder(title) {
    try {
      return await bridge.choosePath({ directory: true, multiple: false, title });
    } catch (error) {
      console.error('Failed to open the folder chooser:', error);
      return null;
    }
  }

  async function loadBinStats() {
    try {
      const [count, totalSize] = await bridge.callCommand('get_bin_stats_command', {});
      dispatch({ type: 'binStatsLoaded', binStats: { count: Number(count) || 0, total_size: Number(totalSize) || 0 } });
    } catch (error) {
      console.error('Failed to load bin stats:', error);
    }
  }

  function open() {
    dispatch({ type: 'settingsOpened' });
    return loadBinStats();
  }

  const close = () => dispatch({ type: 'settingsClosed' });
  const cancel = () => dispatch({ type: 'settingsCancelled' });

  // A cancelled chooser changes nothing.
  const choose = async (title, actionFor) => {
    const chosen = await chooseFolder(title);
    if (chosen) dispatch(actionFor(chosen));
  };
  const changeLocation = (folder) => choose('Select New Plugin Location', (chosen) => ({ type: 'pluginFolderReplaced', folder, chosen }));
  const addFolder = () => choose('Select Custom Plugin Folder', (folder) => ({ type: 'customFolderAdded', folder }));
  const removeFolder = (folder) => dispatch({ type: 'customFolderRemoved', folder });
  const browseExport = () => choose('Select Export Location', (folder) => ({ type: 'exportFolderChosen', folder }));
  const browseBin = () => choose('Select Vosterly Bin Location', (folder) => ({ type: 'binFolderChosen', folder }));

  const askEmpty = () => dispatch({ type: 'emptyBinAsked' });
  const cancelEmpty = () => dispatch({ type: 'emptyBinCancelled' });

  async function emptyBin() {
    dispatch({ type: 'binEmptyingBegun' });
    try {
      const deleted = await bridge.callCommand('empty_bin_command', {});
      dispatch({ type: 'binEmptied' });
      bridge.alert(binEmptiedMessage(deleted));
    } catch (error) {
      console.error('Failed to empty bin:', error);
      bridge.alert(`Error emptying bin: ${error}`);
    } finally {
      dispatch({ type: 'binEmptyingEnded' });
    }
  }

  // Stored in the page too, once the back end has them.
  function finishSave(working) {
    storeUiSettings(storage, working);
    dispatch({ type: 'settingsSaved', settings: working });
  }

  // A refused save keeps the dialog open with the edits, and the page does not store settings
  // the back end does not have; the saves before the refused one stay done.
  async function save() {
    const { settingsForm: { working }, settings } = get();
    if (binMoveNeeded(working, settings)) {
      dispatch({ type: 'binMoveBegun' });
      try {
        await moveBinThenSave(working, callCommand);
        await loadBinStats();
        finishSave(working);
      } catch (error) {
        console.error('Failed to move bin:', error);
        bridge.alert(`Error moving bin: ${error}`);
      } finally {
        dispatch({ type: 'binMoveEnded' });
      }
      return;
    }
    try {
      await saveBackEndSettings(working, callCommand);
    } catch (error) {
      console.error('Failed to save settings:', error);
      bridge.alert(`Error saving settings: ${error}`);
      return;
    }
    finishSave(working);
  }

  const askReset = () => dispatch({ type: 'resetAsked' });
  const cancelReset = () => dispatch({ type: 'resetCancelled' });

  async function reset() {
    dispatch({ type: 'resetBegun' });
    // The back end ends the program as it answers, so the page's copy goes first.
    forgetUiSettings(storage);
    try {
      await bridge.callCommand('reset_vosterly', {});
    } catch (error) {
      console.error('Failed to reset Vosterly:', error);
      bridge.alert(`Error resetting Vosterly: ${error}`);
      dispatch({ type: 'resetFailed' });
    }
  }

  return {
    open, close, cancel, changeLocation, addFolder, removeFolder, browseExport, browseBin, askEmpty, cancelEmpty, emptyBin,
    save, askReset, cancelReset, reset, dismissNotice: (name) => dispatch({ type: 'noticeDismissed', name }),
  };
}
