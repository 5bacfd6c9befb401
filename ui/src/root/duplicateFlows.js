// The Duplicate Finder's flows: finding the plug-ins installed in more than one format, and
// moving the copies the user does not want into the bin. Every removal is followed by a fresh
// search, since the back end finds a group again by its position in the report, and by a
// reload of the list (and the disk-usage figures), which is stale too. The pane starts afresh
// each time it is shown: a search it was left during goes on, and shows nothing any more.
import { initialMarks, keepIdsOf, quickCleanupEntries, quickCleanupQuestion, searchMessage, toggleMark } from '../logic/duplicateReport.js';
import { duplicatesMovedLine } from '../logic/messages.js';

// The search's progress moves on by this while the back end looks: it says nothing until done.
const TICK_MS = 500;

export function freshDuplicateFinder() {
  return { report: null, searched: false, running: false, progress: { current: 0, total: 100, message: '' }, marks: {}, preferredFormat: 'VST3' };
}

export function createDuplicateFlows({ bridge, get, set, repeat, duplicatesRemoved }) {
  let shown = 0;
  let stopTicker = () => {};
  const finder = () => get().duplicateFinder;
  const changeFor = (showing) => (fields) => {
    if (showing === shown) set.setDuplicateFinder((state) => ({ ...state, ...fields }));
  };

  function start() {
    shown++;
    stopTicker();
    set.setDuplicateFinder(freshDuplicateFinder());
  }

  // Leaving the pane ends the ticking; the search's answer then goes nowhere.
  function leave() {
    shown++;
    stopTicker();
  }

  // A search reports to the showing of the pane it was started for.
  async function searchFor(showing) {
    const change = changeFor(showing);
    change({ running: true, progress: { current: 0, total: 100, message: 'Starting scan...' } });
    stopTicker();
    let tick = 0;
    stopTicker = repeat(() => {
      tick += 1;
      change({ progress: { current: tick, total: 100, message: searchMessage(tick) } });
    }, TICK_MS);
    try {
      const report = await bridge.callCommand('find_duplicates', {});
      stopTicker();
      change({ progress: { current: 100, total: 100, message: 'Complete!' }, report, searched: true, marks: initialMarks(report) });
    } catch (error) {
      stopTicker();
      console.error('Failed to scan duplicates:', error);
      bridge.alert(`Error scanning duplicates: ${error}`);
    } finally {
      change({ running: false });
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
    const change = changeFor(showing);
    const entries = quickCleanupEntries(report, preferredFormat);
    if (entries.length === 0) {
      bridge.alert(`No plugins to delete. All plugins are already in ${preferredFormat} format.`);
      return;
    }
    if (!(await bridge.confirm(quickCleanupQuestion(entries, preferredFormat)))) return;
    change({ running: true });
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
      change({ running: false });
    }
  }

  async function deleteMarked(groupIndex) {
    const { report, marks } = finder();
    const group = report?.groups?.[groupIndex];
    if (!group) return;
    const showing = shown;
    const change = changeFor(showing);
    const markedIds = marks[groupIndex] ?? [];
    if (markedIds.length === 0) {
      bridge.alert('Please select at least one plugin to delete.');
      return;
    }
    const question = `Are you sure you want to delete ${markedIds.length} duplicate plugin(s)? This will move plugins to the trash.`;
    if (!(await bridge.confirm(question))) return;
    const keepIds = keepIdsOf(group, markedIds);
    change({ running: true });
    try {
      await afterRemoval(await bridge.callCommand('delete_selected_duplicates', { groupIndex, keepIds }), showing);
    } catch (error) {
      console.error('Failed to move duplicates:', error);
      bridge.alert(`Error moving duplicates: ${error}`);
    } finally {
      change({ running: false });
    }
  }

  const toggleMarked = (groupIndex, id) => set.setDuplicateFinder((state) => ({ ...state, marks: toggleMark(state.marks, groupIndex, id) }));
  const choosePreferredFormat = (preferredFormat) => set.setDuplicateFinder((state) => ({ ...state, preferredFormat }));

  return { start, leave, search, quickCleanup, deleteMarked, toggleMarked, choosePreferredFormat };
}
