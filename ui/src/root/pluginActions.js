// What the root does when the list, the toolbar, the details panel or the list-import dialog
// acts on plug-ins. A failed command leaves the list, the selection and the ticks as they were
// and shows its error text unchanged. The actions a button answers with "Success!" resolve with
// whether they did what was asked: a no to a question, or a failure, is not a success.
import { bulkDeleteQuestion, listImportMessage } from '../logic/messages.js';
import { exportFileName, exportText, freshRecords } from '../logic/exportList.js';
import { checkedPlugins } from '../logic/pluginCounts.js';

const MESSAGE_MS = 3000;
const IMPORT_MESSAGE_MS = 5000;

function without(set, ids) {
  const next = new Set(set);
  for (const id of ids) next.delete(id);
  return next;
}

export function createPluginActions({ bridge, get, set, schedule, flows, now = () => new Date() }) {
  // A timed clearing empties its banner whatever it shows by then: a newer message set
  // meanwhile goes with it.
  const success = (text, ms = MESSAGE_MS) => {
    set.setSuccessMessage(text);
    schedule(() => set.setSuccessMessage(null), ms);
  };
  const timedError = (text, ms = MESSAGE_MS) => {
    set.setErrorMessage(text);
    schedule(() => set.setErrorMessage(null), ms);
  };
  const failed = (prefix, error) => {
    console.error(prefix, error);
    set.setErrorMessage(String(error));
  };

  async function togglePlugin(plugin) {
    const wanted = !plugin.enabled;
    try {
      const answer = await bridge.callCommand('toggle_plugin', { pluginId: plugin.id, enabled: wanted });
      const record = Array.isArray(answer) ? answer[1] : null;
      if (record) {
        set.setPlugins((plugins) => plugins.map((p) => (p.id === record.id ? record : p)));
        // An enabled plug-in leaves the panel; a disabled one stays in it, updated.
        set.setSelectedPlugin((selected) => (selected?.id === record.id ? (wanted ? null : record) : selected));
      }
      set.setSelectedPluginIds((ids) => without(ids, [plugin.id]));
      success(`Successfully ${wanted ? 'enabled' : 'disabled'} ${plugin.name}`);
    } catch (error) {
      failed('Failed to toggle plugin:', error);
    }
  }

  // From the details panel: disabling asks first, enabling does not.
  function toggleWithConfirmation(plugin) {
    if (!plugin.enabled) return togglePlugin(plugin);
    set.setDisableConfirm({
      isOpen: true,
      pluginName: plugin.name,
      onConfirm: () => {
        set.setDisableConfirm(closedDisableConfirm());
        return togglePlugin(plugin);
      },
    });
    return undefined;
  }

  // The moved plug-in keeps its row (its id, tags and licences) and the row follows it to its
  // new place, so the stored list already shows it there: no scan of the disk is needed. The
  // panel then shows the listed record with the new path; a plug-in no longer listed closes it.
  async function movePlugin(plugin, destinationPath) {
    try {
      await bridge.callCommand('move_plugin', { pluginId: plugin.id, destinationPath });
    } catch (error) {
      failed('Failed to move plugin:', error);
      return false;
    }
    await flows.runFullScan(false);
    const listed = new Map(get().plugins.map((p) => [p.id, p]));
    set.setSelectedPlugin((selected) => (selected?.id === plugin.id ? listed.get(plugin.id) ?? null : selected));
    return true;
  }

  async function revealPlugin(plugin) {
    try {
      await bridge.callCommand('reveal_in_finder', { path: plugin.path });
    } catch (error) {
      failed('Failed to reveal plugin:', error);
    }
  }

  // A deletion reports its success in the red banner. `leftoversNotRemoved` is the error text
  // of the uninstall dialog's removal of ticked leftover files, when some stayed: it is shown
  // with the outcome, and stays until it is closed, since those files are still there.
  async function deletePlugin(plugin, leftoversNotRemoved = null) {
    const leftoverNote = leftoversNotRemoved ? `Ticked files not removed: ${leftoversNotRemoved}` : null;
    try {
      await bridge.callCommand('delete_plugin', { pluginId: plugin.id });
      set.setPlugins((plugins) => plugins.filter((p) => p.id !== plugin.id));
      set.setSelectedPlugin((selected) => (selected?.id === plugin.id ? null : selected));
      set.setSelectedPluginIds((ids) => without(ids, [plugin.id]));
      if (leftoverNote) set.setErrorMessage(`Successfully deleted ${plugin.name}. ${leftoverNote}`);
      else timedError(`Successfully deleted ${plugin.name}`);
      return true;
    } catch (error) {
      console.error('Failed to delete plugin:', error);
      set.setErrorMessage(leftoverNote ? `${String(error)}. ${leftoverNote}` : String(error));
      return false;
    }
  }

  // The ticked plug-ins the list holds, in ticking order: what a bulk action acts on.
  const ticked = () => checkedPlugins(get().plugins, get().selectedPluginIds);

  async function bulkToggle(enabled) {
    const ids = ticked().map((p) => p.id);
    if (ids.length === 0) {
      timedError('No plugins selected');
      return false;
    }
    try {
      const changed = await bridge.callCommand('toggle_plugins_bulk', { pluginIds: ids, enabled });
      if (!Array.isArray(changed) || changed.length === 0) {
        timedError(`Selected plugins are already ${enabled ? 'enabled' : 'disabled'}`);
        return false;
      }
      set.setSelectedPluginIds(new Set());
      await flows.reloadFromDatabase();
      set.setFilterEnabled(null);
      success(`Successfully ${enabled ? 'enabled' : 'disabled'} ${changed.length} plugin(s)`);
      return true;
    } catch (error) {
      failed(`Failed to ${enabled ? 'enable' : 'disable'} plugins:`, error);
      return false;
    }
  }

  // Resolves once the question is answered: with the outcome after a yes, with false after a no.
  // The question counts every ticked plug-in it sends, those already disabled too.
  function bulkDisable() {
    return new Promise((resolve) => {
      set.setBulkDisableConfirm({
        isOpen: true,
        pluginCount: ticked().length,
        onConfirm: async () => {
          set.setBulkDisableConfirm(closedBulkDisableConfirm());
          const done = await bulkToggle(false);
          resolve(done);
          return done;
        },
        onCancel: () => {
          set.setBulkDisableConfirm(closedBulkDisableConfirm());
          resolve(false);
        },
      });
    });
  }

  const bulkEnable = () => bulkToggle(true);

  async function bulkDelete() {
    const ids = ticked().map((p) => p.id);
    if (!(await bridge.confirm(bulkDeleteQuestion(ids.length)))) return false;
    try {
      const removed = await bridge.callCommand('delete_plugins_bulk', { pluginIds: ids });
      const gone = new Set(Array.isArray(removed) ? removed : []);
      set.setPlugins((plugins) => plugins.filter((p) => !gone.has(p.id)));
      set.setSelectedPluginIds(new Set());
      set.setSelectedPlugin((selected) => (selected && gone.has(selected.id) ? null : selected));
      timedError(`Successfully deleted ${gone.size} plugin(s)`);
      return true;
    } catch (error) {
      failed('Failed to delete plugins:', error);
      return false;
    }
  }

  // The file is written from the database's records, in the order of the list the page holds,
  // unfiltered and unsorted.
  async function exportPlugins(pick) {
    const { settings } = get();
    const filename = exportFileName(now());
    try {
      const stored = await bridge.callCommand('refresh_plugins_from_db', {});
      const records = freshRecords(pick(get().plugins), stored?.plugins ?? []);
      console.debug(`[DEBUG] Exporting ${records.length} plugins`);
      const tagged = records.filter((p) => p.tags?.length);
      console.debug(`[DEBUG] ${tagged.length} plugins have tags`);
      for (const p of tagged) console.debug(`[DEBUG] Exporting tags for ${p.name}:`, p.tags);
      await bridge.callCommand('save_csv_to_path', { content: exportText(records), path: settings.exportPath, filename });
      success(`✓ CSV exported to ${settings.exportPath}/${filename}`);
      return true;
    } catch (error) {
      console.error('Failed to save CSV:', error);
      timedError(`Failed to save CSV: ${error}`);
      return false;
    }
  }

  const exportAll = () => exportPlugins((plugins) => plugins);
  const exportSelected = () => {
    const checked = get().selectedPluginIds;
    return exportPlugins((plugins) => plugins.filter((p) => checked.has(p.id)));
  };

  async function importComplete(imported, failedCount) {
    await flows.reloadFromDatabase();
    success(listImportMessage(imported, failedCount), IMPORT_MESSAGE_MS);
  }

  async function undo() {
    const entry = get().actionLog?.entries?.[0];
    if (!entry || !entry.can_undo) return;
    try {
      await bridge.callCommand('undo_action', { actionId: entry.id });
    } catch (error) {
      console.error('Failed to undo:', error);
      return;
    }
    await flows.runFullScan();
    await flows.reloadActionLog();
  }

  const redo = () => {};

  return {
    togglePlugin,
    toggleWithConfirmation,
    movePlugin,
    revealPlugin,
    deletePlugin,
    bulkDisable,
    bulkEnable,
    bulkDelete,
    exportAll,
    exportSelected,
    importComplete,
    undo,
    redo,
  };
}

export function closedBulkDisableConfirm() {
  return { isOpen: false, pluginCount: 0, onConfirm: null, onCancel: null };
}

export function closedDisableConfirm() {
  return { isOpen: false, pluginName: '', onConfirm: null };
}
