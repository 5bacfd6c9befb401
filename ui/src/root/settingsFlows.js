// The settings dialog's flows: the page settings and the bin. Edits change a working copy only;
// "Save Settings" is the one moment they reach the back end, and the page stores them only once
// the back end has taken them all. Closing the dialog keeps the edits for the next opening;
// "Cancel" drops them.
import { binEmptiedMessage } from '../logic/messages.js';
import { binMoveNeeded, moveBinThenSave, saveBackEndSettings } from '../logic/saveSettings.js';
import { addCustomFolder, binPathInFolder, removeCustomFolder, replacePluginFolder } from '../logic/settingsEdits.js';
import { forgetUiSettings, storeUiSettings } from '../logic/uiSettings.js';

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

export function createSettingsFlows({ bridge, get, set, storage }) {
  const form = () => get().settingsForm;
  const change = (fields) => set.setSettingsForm((state) => ({ ...state, ...fields }));
  const edit = (update) => set.setSettingsForm((state) => ({ ...state, working: update(state.working) }));
  const notice = (name, on) => set.setSettingsForm((state) => ({ ...state, notices: { ...state.notices, [name]: on } }));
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
      change({ binStats: { count: Number(count) || 0, total_size: Number(totalSize) || 0 } });
    } catch (error) {
      console.error('Failed to load bin stats:', error);
    }
  }

  function open() {
    set.setSettingsOpen(true);
    return loadBinStats();
  }

  const close = () => set.setSettingsOpen(false);

  function cancel() {
    change({ working: get().settings, notices: NO_NOTICES });
    close();
  }

  async function changeLocation(folder) {
    const chosen = await chooseFolder('Select New Plugin Location');
    if (!chosen) return;
    edit((working) => replacePluginFolder(working, folder, chosen));
    notice('locationChanged', true);
  }

  async function addFolder() {
    const chosen = await chooseFolder('Select Custom Plugin Folder');
    if (!chosen) return;
    const next = addCustomFolder(form().working, chosen);
    if (!next) return;
    change({ working: next });
    notice('customAdded', true);
  }

  function removeFolder(folder) {
    edit((working) => removeCustomFolder(working, folder));
    notice('customRemoved', true);
  }

  async function browseExport() {
    const chosen = await chooseFolder('Select Export Location');
    if (chosen) edit((working) => ({ ...working, exportPath: chosen }));
  }

  async function browseBin() {
    const chosen = await chooseFolder('Select Vosterly Bin Location');
    if (chosen) edit((working) => ({ ...working, binPath: binPathInFolder(chosen) }));
  }

  // Asked only when the bin holds something.
  const askEmpty = () => {
    if (form().binStats.count !== 0) change({ confirmingEmpty: true });
  };
  const cancelEmpty = () => change({ confirmingEmpty: false });

  async function emptyBin() {
    change({ emptying: true });
    try {
      const deleted = await bridge.callCommand('empty_bin_command', {});
      change({ binStats: { count: 0, total_size: 0 }, confirmingEmpty: false });
      bridge.alert(binEmptiedMessage(deleted));
    } catch (error) {
      console.error('Failed to empty bin:', error);
      bridge.alert(`Error emptying bin: ${error}`);
    } finally {
      change({ emptying: false });
    }
  }

  // The saved settings become the working copy's start, stored in the page too.
  function finishSave(working) {
    set.setSettings(working);
    storeUiSettings(storage, working);
    change({ working, notices: NO_NOTICES });
    close();
  }

  // A refused save keeps the dialog open with the edits, and the page does not store settings
  // the back end does not have; the saves before the refused one stay done.
  async function save() {
    const { working } = form();
    if (binMoveNeeded(working, get().settings)) {
      change({ movingBin: true });
      try {
        await moveBinThenSave(working, callCommand);
        await loadBinStats();
        finishSave(working);
      } catch (error) {
        console.error('Failed to move bin:', error);
        bridge.alert(`Error moving bin: ${error}`);
      } finally {
        change({ movingBin: false });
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

  const askReset = () => change({ confirmingReset: true });
  const cancelReset = () => change({ confirmingReset: false });

  async function reset() {
    change({ confirmingReset: false, resetting: true });
    // The back end ends the program as it answers, so the page's copy goes first.
    forgetUiSettings(storage);
    try {
      await bridge.callCommand('reset_vosterly', {});
    } catch (error) {
      console.error('Failed to reset Vosterly:', error);
      bridge.alert(`Error resetting Vosterly: ${error}`);
      change({ resetting: false });
    }
  }

  return {
    open, close, cancel, changeLocation, addFolder, removeFolder, browseExport, browseBin, askEmpty, cancelEmpty, emptyBin,
    save, askReset, cancelReset, reset, dismissNotice: (name) => notice(name, false),
  };
}
