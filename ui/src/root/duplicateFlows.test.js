import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});
vi.spyOn(console, 'log').mockImplementation(() => {});

const member = (id, format, modified) => ({ id, name: 'Amp', format, path: `/p/${id}`, modified_date: modified });
const report = {
  total_duplicates_found: 2,
  total_plugins_scanned: 3,
  scan_time_ms: 100,
  groups: [{ name: 'Amp', confidence: 1, duplicates: [member('a', 'AU', '2024-01-01'), member('b', 'VST3', '2024-02-01'), member('c', 'VST', '2023-01-01')] }],
};

function finderBench({ answers = {}, confirmAnswer = true } = {}) {
  const bench = rootBench({
    confirmAnswer,
    answers: {
      find_duplicates: report, delete_duplicates_by_format: ['/p/a', '/p/c'], delete_selected_duplicates: ['/p/a'],
      refresh_plugins_from_db: { plugins: [], errors: [] }, get_disk_usage: { total_size: 1 },
      ...answers,
    },
  });
  bench.duplicates.start();
  return bench;
}

describe('the Duplicate Finder', () => {
  test('a search ticks its progress while the back end looks, then shows the report with the older copies marked', async () => {
    let answer;
    const bench = finderBench({ answers: { find_duplicates: () => new Promise((resolve) => { answer = resolve; }) } });
    const searching = bench.duplicates.search();
    expect(bench.state.duplicateFinder).toMatchObject({ running: true, progress: { current: 0, message: 'Starting scan...' } });
    bench.tick(2);
    expect(bench.state.duplicateFinder.progress.current).toBe(2);
    answer(report);
    await searching;
    expect(bench.repeating()).toEqual([]);
    expect(bench.state.duplicateFinder).toMatchObject({ running: false, searched: true, report, progress: { current: 100, message: 'Complete!' } });
    expect(bench.state.duplicateFinder.marks).toEqual({ 0: ['a', 'c'] });
  });

  test('a failed search says so and stops ticking', async () => {
    const bench = finderBench({ answers: { find_duplicates: () => { throw 'database is locked'; } } });
    await bench.duplicates.search();
    expect(bench.bridge.alerts).toEqual(['Error scanning duplicates: database is locked']);
    expect(bench.state.duplicateFinder).toMatchObject({ running: false, searched: false });
    expect(bench.repeating()).toEqual([]);
  });

  test('deleting the marked copies keeps the others, then searches again and reloads the list and the figures', async () => {
    const bench = finderBench();
    await bench.duplicates.search();
    bench.duplicates.toggleMarked(0, 'c');
    await bench.duplicates.deleteMarked(0);
    expect(bench.bridge.confirms).toEqual(['Are you sure you want to delete 1 duplicate plugin(s)? This will move plugins to the trash.']);
    expect(bench.calls[1]).toEqual({ name: 'delete_selected_duplicates', args: { groupIndex: 0, keepIds: ['b', 'c'] } });
    expect(bench.names().slice(2)).toEqual(['find_duplicates', 'refresh_plugins_from_db', 'get_disk_usage']);
    expect(bench.state.duplicateFinder.running).toBe(false);
  });

  test.each([
    ['nothing marked asks nothing', (b) => { b.duplicates.toggleMarked(0, 'a'); b.duplicates.toggleMarked(0, 'c'); }, true, ['Please select at least one plugin to delete.'], []],
    ['a no to the question removes nothing', () => {}, false, [], ['Are you sure you want to delete 2 duplicate plugin(s)? This will move plugins to the trash.']],
  ])('%s', async (_, before, confirmAnswer, alerts, confirms) => {
    const bench = finderBench({ confirmAnswer });
    await bench.duplicates.search();
    before(bench);
    await bench.duplicates.deleteMarked(0);
    expect(bench.bridge.alerts).toEqual(alerts);
    expect(bench.bridge.confirms).toEqual(confirms);
    expect(bench.names()).toEqual(['find_duplicates']);
  });

  test('the quick cleanup keeps the preferred format', async () => {
    const bench = finderBench();
    await bench.duplicates.search();
    bench.duplicates.choosePreferredFormat('VST3');
    await bench.duplicates.quickCleanup();
    expect(bench.bridge.confirms).toHaveLength(1);
    expect(bench.calls[1]).toEqual({ name: 'delete_duplicates_by_format', args: { preferredFormat: 'VST3' } });
    expect(bench.names().slice(2)).toEqual(['find_duplicates', 'refresh_plugins_from_db', 'get_disk_usage']);
  });

  test.each([
    ['a cancelled administrator prompt is no error', 'USER_CANCELLED', []],
    ['a failure says so', 'Permission denied', ['Error moving duplicates: Permission denied']],
  ])('in the quick cleanup %s, and nothing is reloaded', async (_, failure, alerts) => {
    const bench = finderBench({ answers: { delete_duplicates_by_format: () => { throw failure; } } });
    await bench.duplicates.search();
    await bench.duplicates.quickCleanup();
    expect(bench.bridge.alerts).toEqual(alerts);
    expect(bench.names()).toEqual(['find_duplicates', 'delete_duplicates_by_format']);
    expect(bench.state.duplicateFinder.running).toBe(false);
  });

  test('a format nothing is kept in says so without asking', async () => {
    const single = { ...report, groups: [{ ...report.groups[0], duplicates: [member('a', 'AU', 'x'), member('b', 'AU', 'y')] }] };
    const bench = finderBench({ answers: { find_duplicates: single } });
    await bench.duplicates.search();
    bench.duplicates.choosePreferredFormat('AU');
    await bench.duplicates.quickCleanup();
    expect(bench.bridge.alerts).toEqual(['No plugins to delete. All plugins are already in AU format.']);
    expect(bench.bridge.confirms).toEqual([]);
  });

  test('leaving the pane stops the ticking, and its search then shows nothing in the next showing', async () => {
    let answer;
    const bench = finderBench({ answers: { find_duplicates: () => new Promise((resolve) => { answer = resolve; }) } });
    const searching = bench.duplicates.search();
    bench.duplicates.leave();
    expect(bench.repeating()).toEqual([]);
    bench.duplicates.start();
    answer(report);
    await searching;
    expect(bench.state.duplicateFinder).toMatchObject({ report: null, searched: false, running: false });
  });
});
