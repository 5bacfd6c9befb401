// Uninstalling one plug-in: the files it left in the user's Library are looked up and listed,
// the ones plainly its alone are ticked (the others say why not: its bundle identifier, its maker
// and what else is installed tell), and the ticked ones are deleted before the plug-in itself,
// which is deleted even when deleting them failed; the deletion is then told which were not
// removed and why, since the user ticked those files and must not take them for gone.
import { installedAlongside, leftoverChoices, preselectedLeftoverPaths } from '../logic/leftovers.js';
import { withPart } from './stateChanges.js';

export function closedUninstall() {
  return { isOpen: false, plugin: null, searching: false, choices: [], selected: [] };
}

export const uninstallChanges = {
  uninstallOpened: (state, { plugin, opening }) => ({ ...state, uninstall: { ...closedUninstall(), isOpen: true, plugin, searching: true, opening } }),
  leftoversFound: (state, { choices, selected }) => withPart(state, 'uninstall', { searching: false, choices, selected }),
  leftoverToggled: (state, { path }) => {
    const { selected } = state.uninstall;
    return withPart(state, 'uninstall', { selected: selected.includes(path) ? selected.filter((p) => p !== path) : [...selected, path] });
  },
  uninstallClosed: (state) => ({ ...state, uninstall: closedUninstall() }),
};

export function createUninstallFlows({ bridge, get, dispatch, deletePlugin }) {
  // The dialog open for this plug-in's look-up still: an answer arriving after it was closed, or
  // opened again, is dropped.
  const stillOpenFor = (opening) => get().uninstall.opening === opening;

  // What else is installed is read when the dialog opens: how many other plug-ins share the
  // maker, and which other formats of the name stay.
  async function open(plugin) {
    const opening = Symbol('uninstall');
    dispatch({ type: 'uninstallOpened', plugin, opening });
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
    dispatch({ type: 'leftoversFound', choices, selected: preselectedLeftoverPaths(choices) });
  }

  const toggleLeftover = (path) => dispatch({ type: 'leftoverToggled', path });
  const close = () => dispatch({ type: 'uninstallClosed' });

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
