// What the root does when the list, the toolbar, the details panel or the list-import dialog
// acts on plug-ins. A failed command leaves the list, the selection and the ticks as they were
// and shows its error text unchanged. The actions a button answers with "Success!" resolve with
// whether they did what was asked: a no to a question, or a failure, is not a success.
import { bulkDeleteQuestion, listImportMessage } from '../logic/messages.js';
import { exportFileName, exportText, freshRecords } from '../logic/exportList.js';
import { checkedPlugins } from '../logic/pluginCounts.js';
import { createBanners } from './banners.js';
import { createQuestions } from './questions.js';

const MESSAGE_MS = 3000;
const IMPORT_MESSAGE_MS = 5000;

export function createPluginActions({ bridge, get, dispatch, schedule, flows, now = () => new Date() }) {
  const banners = createBanners({ dispatch, schedule });
  const success = (text, ms = MESSAGE_MS) => banners.success(text, ms);
  const timedError = (text, ms = MESSAGE_MS) => banners.timedError(text, ms);
  const failed = (prefix, error) => {
    console.error(prefix, error);
    banners.error(error);
  };

  async function setEnabled(plugin, wanted) {
    try {
      const answer = await bridge.callCommand('toggle_plugin', { pluginId: plugin.id, enabled: wanted });
      const record = Array.isArray(answer) ? answer[1] ?? null : null;
      dispatch({ type: 'pluginToggled', id: plugin.id, record, enabled: wanted });
      success(`Successfully ${wanted ? 'enabled' : 'disabled'} ${plugin.name}`);
    } catch (error) {
      failed('Failed to toggle plugin:', error);
    }
  }

  const togglePlugin = (plugin) => setEnabled(plugin, !plugin.enabled);

  // What a yes does, by what was asked. The one plug-in's yes toggles the record the panel
  // showed, whatever the list holds by then: one gone or disabled meanwhile gets the back end's
  // own word for it ("Plugin not found", "already disabled") rather than nothing at all. The
  // bulk yes acts on what is ticked when it is given.
  const questions = createQuestions({
    get,
    dispatch,
    onYes: {
      disablePlugin: ({ plugin }) => togglePlugin(plugin),
      disablePlugins: () => bulkToggle(false),
    },
  });

  // From the details panel: disabling asks first, enabling does not.
  function toggleWithConfirmation(plugin) {
    if (!plugin.enabled) return togglePlugin(plugin);
    questions.ask({ kind: 'disablePlugin', pluginIds: [plugin.id], pluginName: plugin.name, plugin });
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
    dispatch({ type: 'movedPluginShown', id: plugin.id });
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
      dispatch({ type: 'pluginDeleted', id: plugin.id });
      if (leftoverNote) banners.error(`Successfully deleted ${plugin.name}. ${leftoverNote}`);
      else timedError(`Successfully deleted ${plugin.name}`);
      return true;
    } catch (error) {
      console.error('Failed to delete plugin:', error);
      banners.error(leftoverNote ? `${String(error)}. ${leftoverNote}` : error);
      return false;
    }
  }

  // The ticked plug-ins the list holds, in ticking order: what a bulk action acts on.
  const ticked = () => checkedPlugins(get().plugins, get().selectedPluginIds);

  async function bulkToggle(enabled, plugins = ticked()) {
    const ids = plugins.map((p) => p.id);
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
      dispatch({ type: 'ticksReplaced', ids: [] });
      await flows.reloadFromDatabase();
      dispatch({ type: 'statusFilterChosen', enabled: null });
      success(`Successfully ${enabled ? 'enabled' : 'disabled'} ${changed.length} plugin(s)`);
      return true;
    } catch (error) {
      failed(`Failed to ${enabled ? 'enable' : 'disable'} plugins:`, error);
      return false;
    }
  }

  // Resolves once the question is answered: with the outcome after a yes, with false after a no.
  // The question counts every ticked plug-in, those already disabled too.
  function bulkDisable() {
    return questions.ask({ kind: 'disablePlugins', pluginCount: ticked().length });
  }

  const bulkEnable = () => bulkToggle(true);

  async function bulkDelete() {
    const ids = ticked().map((p) => p.id);
    if (!(await bridge.confirm(bulkDeleteQuestion(ids.length)))) return false;
    try {
      const removed = await bridge.callCommand('delete_plugins_bulk', { pluginIds: ids });
      const gone = new Set(Array.isArray(removed) ? removed : []);
      dispatch({ type: 'pluginsDeleted', ids: [...gone] });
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
    answerQuestion: questions.answer,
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
