// What the root does when the list's view changes: the filters, the search, the ticks, the sort,
// the row whose details are shown and the Manage view. What the list shows is worked out here
// once, from the root's state, for the page and for "Select All" alike: ticking everything ticks
// only what the filters let through.
import { createVisiblePlugins } from '../logic/pluginList.js';

export function createViewFlows({ get, dispatch }) {
  // Sorted once per list or sort change; each keystroke, filter and tag only filters.
  const visiblePlugins = createVisiblePlugins();
  const shown = (state = get()) => {
    const { plugins, filterFormat, filterEnabled, selectedTagId, tagData, searchQuery, sortField, sortDirection } = state;
    return visiblePlugins(plugins, { filterFormat, filterEnabled, selectedTagId, tagData, searchQuery, sortField, sortDirection });
  };

  const selectAll = () => dispatch({ type: 'ticksReplaced', ids: shown().map((p) => p.id) });
  const clearSelection = () => dispatch({ type: 'ticksReplaced', ids: [] });
  const toggleSelection = (id) => dispatch({ type: 'tickToggled', id });
  const toggleSort = (field) => dispatch({ type: 'sortToggled', field });
  const selectPlugin = (plugin, how) => dispatch({ type: 'pluginSelected', plugin, byKeyboard: Boolean(how?.byKeyboard) });
  const closeDetails = () => dispatch({ type: 'detailsClosed' });
  const chooseFormat = (format) => dispatch({ type: 'formatFilterChosen', format });
  const chooseStatus = (enabled) => dispatch({ type: 'statusFilterChosen', enabled });
  const search = (query) => dispatch({ type: 'searchChanged', query });
  const chooseTag = (tagId) => dispatch({ type: 'tagFilterChosen', tagId });
  const toggleManage = () => dispatch({ type: 'manageToggled' });

  return { shown, selectAll, clearSelection, toggleSelection, toggleSort, selectPlugin, closeDetails, chooseFormat, chooseStatus, search, chooseTag, toggleManage };
}
