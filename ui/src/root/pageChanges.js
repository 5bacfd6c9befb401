// How the list, its ticks, its view, the details panel, the banners and the open question
// change: one case per action, each making every change its action stands for at once.
import { listedOnly, toggledSet } from '../logic/pluginCounts.js';
import { nextSort } from '../logic/pluginList.js';
import { withFields } from './stateChanges.js';

function without(set, ids) {
  const next = new Set(set);
  for (const id of ids) next.delete(id);
  return next;
}

// Every list the page shows comes through here: the ticks of plug-ins it no longer holds go
// with them, so the bulk buttons and their questions count only what is there.
export function withList(state, plugins) {
  return withFields(state, { plugins, selectedPluginIds: listedOnly(state.selectedPluginIds, plugins) });
}

export const pageChanges = {
  errorShown: (state, { text }) => withFields(state, { errorMessage: text }),
  errorCleared: (state) => withFields(state, { errorMessage: null }),
  successShown: (state, { text }) => withFields(state, { successMessage: text }),
  successCleared: (state) => withFields(state, { successMessage: null }),

  // The toggled plug-in's new record takes its place; an enabled plug-in leaves the panel, a
  // disabled one stays in it, updated. Its tick goes either way.
  pluginToggled: (state, { id, record, enabled }) => {
    const ticks = { selectedPluginIds: without(state.selectedPluginIds, [id]) };
    if (!record) return withFields(state, ticks);
    const shownHere = state.selectedPlugin?.id === record.id;
    return withFields(state, {
      ...ticks,
      plugins: state.plugins.map((p) => (p.id === record.id ? record : p)),
      selectedPlugin: shownHere ? (enabled ? null : record) : state.selectedPlugin,
    });
  },
  pluginDeleted: (state, { id }) =>
    withFields(state, {
      plugins: state.plugins.filter((p) => p.id !== id),
      selectedPlugin: state.selectedPlugin?.id === id ? null : state.selectedPlugin,
      selectedPluginIds: without(state.selectedPluginIds, [id]),
    }),
  pluginsDeleted: (state, { ids }) => {
    const gone = new Set(ids);
    return withFields(state, {
      plugins: state.plugins.filter((p) => !gone.has(p.id)),
      selectedPlugin: state.selectedPlugin && gone.has(state.selectedPlugin.id) ? null : state.selectedPlugin,
      selectedPluginIds: new Set(),
    });
  },
  // After a move the panel shows the listed record, with its new path; a plug-in no longer
  // listed closes it.
  movedPluginShown: (state, { id }) =>
    state.selectedPlugin?.id === id ? withFields(state, { selectedPlugin: state.plugins.find((p) => p.id === id) ?? null }) : state,

  ticksReplaced: (state, { ids }) => withFields(state, { selectedPluginIds: new Set(ids) }),
  tickToggled: (state, { id }) => withFields(state, { selectedPluginIds: toggledSet(state.selectedPluginIds, id) }),
  sortToggled: (state, { field }) => withFields(state, nextSort(state, field)),
  formatFilterChosen: (state, { format }) => withFields(state, { filterFormat: format }),
  statusFilterChosen: (state, { enabled }) => withFields(state, { filterEnabled: enabled }),
  searchChanged: (state, { query }) => withFields(state, { searchQuery: query }),
  tagFilterChosen: (state, { tagId }) => withFields(state, { selectedTagId: tagId }),
  // Deleting the tag the list is filtered by clears the filter at once, without waiting for the
  // tags to come back: the list then shows everything again rather than nothing.
  tagDeleted: (state, { tagId }) => (state.selectedTagId === tagId ? withFields(state, { selectedTagId: null }) : state),
  manageToggled: (state) => withFields(state, { manageOpen: !state.manageOpen }),

  // Counts the openings of a row's details from the keyboard in a row, each of which moves the
  // focus there; an opening by the pointer starts it again at 0, which moves nothing.
  pluginSelected: (state, { plugin, byKeyboard }) =>
    withFields(state, { selectedPlugin: plugin, detailsFocus: byKeyboard ? state.detailsFocus + 1 : 0 }),
  detailsClosed: (state) => withFields(state, { selectedPlugin: null }),

  // A question is data: what is asked, about which plug-ins; the flow that answers it reads
  // from it what a yes does.
  questionAsked: (state, { question }) => withFields(state, { question }),
  questionClosed: (state) => withFields(state, { question: null }),
};
