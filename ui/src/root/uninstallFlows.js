// Uninstalling one plug-in: the files it left in the user's Library are looked up and listed,
// the ones plainly its alone are ticked (the others say why not: its bundle identifier, its maker
// and what else is installed tell), and the ticked ones are deleted before the plug-in itself,
// which is deleted even when deleting them failed; the deletion is then told which were not
// removed and why, since the user ticked those files and must not take them for gone.
import { installedAlongside, leftoverChoices, preselectedLeftoverPaths } from '../logic/leftovers.js';

export function closedUninstall() {
  return { isOpen: false, plugin: null, searching: false, choices: [], selected: [] };
}

export function createUninstallFlows({ bridge, get, set, deletePlugin }) {
  // The dialog open for this plug-in's look-up still: an answer arriving after it was closed, or
  // opened again, is dropped.
  const stillOpenFor = (opening) => get().uninstall.opening === opening;

  // What else is installed is read when the dialog opens: how many other plug-ins share the
  // maker, and which other formats of the name stay.
  async function open(plugin) {
    const opening = Symbol('uninstall');
    set.setUninstall({ ...closedUninstall(), isOpen: true, plugin, searching: true, opening });
    let found = [];
    try {
      const answer = await bridge.callCommand('find_plugin_leftovers', { pluginName: plugin.name, manufacturer: plugin.manufacturer });
      found = Array.isArray(answer) ? answer : [];
    } catch (error) {
      console.error('Failed to find leftovers:', error);
    }
    if (!stillOpenFor(opening)) return;
    const choices = leftoverChoices(found, {
      pluginName: plugin.name,
      manufacturer: plugin.manufacturer,
      bundleId: plugin.bundle_id,
      ...installedAlongside(get().plugins, plugin),
    });
    set.setUninstall((state) => ({ ...state, searching: false, choices, selected: preselectedLeftoverPaths(choices) }));
  }

  const toggleLeftover = (path) =>
    set.setUninstall((state) => ({
      ...state,
      selected: state.selected.includes(path) ? state.selected.filter((p) => p !== path) : [...state.selected, path],
    }));

  const close = () => set.setUninstall(closedUninstall());

  // Resolves with the deletion's outcome, once the dialog has closed.
  async function confirm() {
    const { plugin, selected } = get().uninstall;
    if (!plugin) return false;
    let notRemoved = null;
    if (selected.length > 0) {
      try {
        await bridge.callCommand('delete_leftovers', { paths: selected });
      } catch (error) {
        console.error('Failed to delete leftovers:', error);
        notRemoved = String(error);
      }
    }
    close();
    return deletePlugin(plugin, notRemoved);
  }

  return { open, toggleLeftover, close, confirm };
}
