// What the root does when the list's view changes: the ticks, the sort and the row whose
// details are shown. What the list shows is worked out here once, from the root's state, for the
// page and for "Select All" alike: ticking everything ticks only what the filters let through.
import { toggledSet } from '../logic/pluginCounts.js';
import { createVisiblePlugins, nextSort } from '../logic/pluginList.js';

export function createViewFlows({ get, set }) {
  // Sorted once per list or sort change; each keystroke, filter and tag only filters.
  const visiblePlugins = createVisiblePlugins();
  const shown = (state = get()) => {
    const { plugins, filterFormat, filterEnabled, selectedTagId, tagData, searchQuery, sortField, sortDirection } = state;
    return visiblePlugins(plugins, { filterFormat, filterEnabled, selectedTagId, tagData, searchQuery, sortField, sortDirection });
  };

  const selectAll = () => set.setSelectedPluginIds(new Set(shown().map((p) => p.id)));
  const clearSelection = () => set.setSelectedPluginIds(new Set());
  const toggleSelection = (id) => set.setSelectedPluginIds((ids) => toggledSet(ids, id));

  const toggleSort = (field) => {
    const next = nextSort(get(), field);
    set.setSortField(next.sortField);
    set.setSortDirection(next.sortDirection);
  };

  // Counts the openings of a row's details from the keyboard in a row, each of which moves the
  // focus there; an opening by the pointer starts it again at 0, which moves nothing.
  const selectPlugin = (plugin, how) => {
    set.setSelectedPlugin(plugin);
    set.setDetailsFocus((n) => (how?.byKeyboard ? n + 1 : 0));
  };
  const closeDetails = () => set.setSelectedPlugin(null);

  return { shown, selectAll, clearSelection, toggleSelection, toggleSort, selectPlugin, closeDetails };
}
