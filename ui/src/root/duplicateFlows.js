// The Duplicate Finder's flows: finding the plug-ins installed in more than one format, and
// moving the copies the user does not want into the bin. Every removal is followed by a fresh
// search, since the back end finds a group again by its position in the report, and by a
// reload of the list (and the disk-usage figures), which is stale too. The pane starts afresh
// each time it is shown: a search it was left during goes on, and shows nothing any more.
import { initialMarks, keepIdsOf, quickCleanupEntries, quickCleanupQuestion, searchMessage, toggleMark } from '../logic/duplicateReport.js';
import { duplicatesMovedLine } from '../logic/messages.js';
import { withPart } from './stateChanges.js';

// The search's progress moves on by this while the back end looks: it says nothing until done.
const TICK_MS = 500;

export function freshDuplicateFinder() {
  return { report: null, searched: false, running: false, progress: { current: 0, total: 100, message: '' }, marks: {}, preferredFormat: 'VST3' };
}

const finderWith = (state, fields) => withPart(state, 'duplicateFinder', fields);

export const duplicateFinderChanges = {
  duplicateFinderShown: (state) => ({ ...state, duplicateFinder: freshDuplicateFinder() }),
  duplicateSearchBegun: (state) => finderWith(state, { running: true, progress: { current: 0, total: 100, message: 'Starting scan...' } }),
  duplicateSearchTicked: (state, { tick }) => finderWith(state, { progress: { current: tick, total: 100, message: searchMessage(tick) } }),
  duplicatesFound: (state, { report }) =>
    finderWith(state, { progress: { current: 100, total: 100, message: 'Complete!' }, report, searched: true, marks: initialMarks(report) }),
  duplicateRemovalBegun: (state) => finderWith(state, { running: true }),
  duplicateWorkEnded: (state) => finderWith(state, { running: false }),
  duplicateMarkToggled: (state, { groupIndex, id }) => finderWith(state, { marks: toggleMark(state.duplicateFinder.marks, groupIndex, id) }),
  preferredFormatChosen: (state, { preferredFormat }) => finderWith(state, { preferredFormat }),
};

export function createDuplicateFlows({ bridge, get, dispatch, repeat, duplicatesRemoved }) {
  let shown = 0;
  let stopTicker = () => {};
  const finder = () => get().duplicateFinder;
  const dispatchFor = (showing) => (action) => {
    if (showing === shown) dispatch(action);
  };

  function start() {
    shown++;
    stopTicker();
    dispatch({ type: 'duplicateFinderShown' });
  }

  // Leaving the pane ends the ticking; the search's answer then goes nowhere.
  function leave() {
    shown++;
    stopTicker();
  }

  // A search reports to the showing of the pane it was started for.
  async function searchFor(showing) {
    const change = dispatchFor(showing);
    change({ type: 'duplicateSearchBegun' });
    stopTicker();
    let tick = 0;
    stopTicker = repeat(() => {
      tick += 1;
      change({ type: 'duplicateSearchTicked', tick });
    }, TICK_MS);
    try {
      const report = await bridge.callCommand('find_duplicates', {});
      stopTicker();
      change({ type: 'duplicatesFound', report });
    } catch (error) {
      stopTicker();
      console.error('Failed to scan duplicates:', error);
      bridge.alert(`Error scanning duplicates: ${error}`);
    } finally {
      change({ type: 'duplicateWorkEnded' });
    }
  }

  const search = () => searchFor(shown);

  const afterRemoval = async (paths, showing) => {
    console.log(duplicatesMovedLine(Array.isArray(paths) ? paths.length : 0));
    await searchFor(showing);
    await duplicatesRemoved();
  };

  async function quickCleanup() {
    const { report, preferredFormat } = finder();
    if (!report) return;
    const showing = shown;
    const change = dispatchFor(showing);
    const entries = quickCleanupEntries(report, preferredFormat);
    if (entries.length === 0) {
      bridge.alert(`No plugins to delete. All plugins are already in ${preferredFormat} format.`);
      return;
    }
    if (!(await bridge.confirm(quickCleanupQuestion(entries, preferredFormat)))) return;
    change({ type: 'duplicateRemovalBegun' });
    try {
      await afterRemoval(await bridge.callCommand('delete_duplicates_by_format', { preferredFormat }), showing);
    } catch (error) {
      if (error === 'USER_CANCELLED') {
        console.log('User cancelled the move duplicates to bin operation');
      } else {
        console.error('Failed to move duplicates:', error);
        bridge.alert(`Error moving duplicates: ${error}`);
      }
    } finally {
      change({ type: 'duplicateWorkEnded' });
    }
  }

  async function deleteMarked(groupIndex) {
    const { report, marks } = finder();
    const group = report?.groups?.[groupIndex];
    if (!group) return;
    const showing = shown;
    const change = dispatchFor(showing);
    const markedIds = marks[groupIndex] ?? [];
    if (markedIds.length === 0) {
      bridge.alert('Please select at least one plugin to delete.');
      return;
    }
    const question = `Are you sure you want to delete ${markedIds.length} duplicate plugin(s)? This will move plugins to the trash.`;
    if (!(await bridge.confirm(question))) return;
    const keepIds = keepIdsOf(group, markedIds);
    change({ type: 'duplicateRemovalBegun' });
    try {
      await afterRemoval(await bridge.callCommand('delete_selected_duplicates', { groupIndex, keepIds }), showing);
    } catch (error) {
      console.error('Failed to move duplicates:', error);
      bridge.alert(`Error moving duplicates: ${error}`);
    } finally {
      change({ type: 'duplicateWorkEnded' });
    }
  }

  const toggleMarked = (groupIndex, id) => dispatch({ type: 'duplicateMarkToggled', groupIndex, id });
  const choosePreferredFormat = (preferredFormat) => dispatch({ type: 'preferredFormatChosen', preferredFormat });

  return { start, leave, search, quickCleanup, deleteMarked, toggleMarked, choosePreferredFormat };
}
