import { describe, expect, test, vi } from 'vitest';
import { initialDashboardData } from './rootState.js';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});
vi.spyOn(console, 'warn').mockImplementation(() => {});

const tagData = { tags: [{ id: 't', name: 'Mix', color: '#FFD700' }], plugin_tags: { a: ['t'] } };

describe('start-up', () => {
  test('loads the list, then the five loads, each failure standing for its empty value', async () => {
    const bench = rootBench({
      answers: {
        scan_plugins: { plugins: [{ id: 'a' }], errors: [], api_available: false },
        get_disk_usage: { total_size: 5 },
        get_tags: tagData,
      },
    });
    await bench.flows.startUp();
    expect(bench.names()[0]).toBe('scan_plugins');
    expect(bench.calls[0].args).toEqual({ forceRescan: false });
    expect(new Set(bench.names().slice(1))).toEqual(
      new Set(['find_non_standard_plugins', 'get_disk_usage', 'get_format_coverage', 'get_tags', 'get_action_log']),
    );
    expect(bench.state).toMatchObject({
      plugins: [{ id: 'a' }], apiAvailable: false, tagData, actionLog: null, loading: false, scanning: false,
      initialized: true, errorMessage: null,
    });
    expect(bench.state.dashboardData).toEqual({ duplicates: [], nonStandard: [], diskUsage: { total_size: 5 }, formatCoverage: null });
    expect(bench.subscribers('scan-progress')).toBe(0);
  });

  test('the five loads go out once the list is in, before it is parsed; a list that cannot be read still fails the start-up', async () => {
    const answers = { scan_plugins: { plugins: [{ id: 'a' }], errors: [], api_available: true }, get_tags: tagData };
    const bench = rootBench({ answers });
    const loadsAtParse = [];
    const receive = bench.bridge.receiveCommand;
    bench.bridge.receiveCommand = async (...args) => {
      const open = await receive(...args);
      return () => (loadsAtParse.push(bench.names().length - 1), open());
    };
    await bench.flows.startUp();
    expect(loadsAtParse).toEqual([5]);
    expect(bench.parsed).toEqual(['scan_plugins']);

    const unreadable = rootBench({
      answers: { ...answers, find_non_standard_plugins: [{ id: 'a' }], get_format_coverage: { products: 1 } },
      unreadable: { scan_plugins: 'The host sent an answer that is not JSON' },
    });
    await unreadable.flows.startUp();
    expect(unreadable.state).toMatchObject({
      loading: false, scanning: false, plugins: [], tagData: null, errorMessage: 'The host sent an answer that is not JSON',
    });
    expect(unreadable.state.dashboardData).toEqual({ duplicates: [], nonStandard: [], diskUsage: null, formatCoverage: null });
    expect(unreadable.subscribers('scan-progress')).toBe(0);
  });

  test('the start-up ends with the list and the three small loads; the two large ones join the dashboard data after', async () => {
    let giveReports;
    const held = new Promise((resolve) => (giveReports = resolve));
    const bench = rootBench({
      answers: {
        scan_plugins: { plugins: [{ id: 'a' }], errors: [], api_available: true },
        get_disk_usage: { total_size: 5 },
        get_tags: tagData,
        get_action_log: [{ id: 'l' }],
        find_non_standard_plugins: () => held.then(() => [{ id: 'a' }]),
        get_format_coverage: () => held.then(() => ({ products: 1 })),
      },
    });
    const started = bench.flows.startUp();
    // The back end answers in the order sent: what the first screen needs goes first.
    await vi.waitFor(() => expect(bench.names().length).toBe(6));
    expect(bench.names().slice(1, 4)).toEqual(['get_disk_usage', 'get_tags', 'get_action_log']);
    await vi.waitFor(() => expect(bench.state.loading).toBe(false));
    expect(bench.state).toMatchObject({ plugins: [{ id: 'a' }], tagData, actionLog: [{ id: 'l' }], scanning: false, initialized: true });
    expect(bench.state.dashboardData).toEqual({ duplicates: [], nonStandard: [], diskUsage: { total_size: 5 }, formatCoverage: null });
    giveReports();
    await started;
    expect(bench.state.dashboardData).toEqual({ duplicates: [], nonStandard: [{ id: 'a' }], diskUsage: { total_size: 5 }, formatCoverage: { products: 1 } });
    expect(bench.state).toMatchObject({ tagData, actionLog: [{ id: 'l' }] });
  });

  test('a failed scan still ends the start-up, with the error shown and nothing else loaded', async () => {
    const bench = rootBench({ answers: { scan_plugins: () => { throw 'Failed to save plugin to database: disk full'; } } });
    await bench.flows.startUp();
    expect(bench.names()).toEqual(['scan_plugins']);
    expect(bench.state).toMatchObject({ loading: false, scanning: false, plugins: [], errorMessage: 'Failed to save plugin to database: disk full' });
    expect(bench.subscribers('scan-progress')).toBe(0);
  });
});

test('a full scan shows the database list afterwards, which has tags and licences the scan answer lacks', async () => {
  const bench = rootBench({
    state: { selectedPlugin: { id: 'a', tags: [] } },
    answers: {
      scan_plugins: { plugins: [{ id: 'a', tags: [] }], errors: [], api_available: true },
      refresh_plugins_from_db: { plugins: [{ id: 'a', tags: ['Mix'] }] },
      get_tags: tagData,
    },
  });
  await bench.flows.runFullScan();
  expect(bench.calls[0].args).toEqual({ forceRescan: true, forceRematch: false });
  expect(bench.state.plugins).toEqual([{ id: 'a', tags: ['Mix'] }]);
  expect(bench.state.selectedPlugin).toEqual({ id: 'a', tags: ['Mix'] });
  expect(bench.state).toMatchObject({ scanning: false, progress: 100, currentStep: 'Scan complete!', tagData });
  bench.runTimers(1500);
  expect(bench.state).toMatchObject({ progress: 0, currentStep: '' });
});

describe('refresh', () => {
  function refreshBench() {
    let finish;
    const bench = rootBench({
      answers: {
        refresh_plugins: () => new Promise((resolve) => (finish = resolve)),
        get_tags: tagData,
      },
    });
    return { bench, finish: (value) => finish(value) };
  }

  test('the last step of the refresh is its result, shown for 7 s in the colour of its text', async () => {
    const { bench, finish } = refreshBench();
    const running = bench.flows.refresh();
    await Promise.resolve();
    bench.emit('scan-progress', { progress: 40, step: 'Scanning...' });
    expect(bench.state.successMessage).toBeNull();
    bench.emit('scan-progress', { progress: 100, step: 'Removed 2 plugins from list' });
    expect(bench.state.successMessage).toBe('Removed 2 plugins from list');
    finish({ plugins: [{ id: 'b' }], errors: [], api_available: true });
    await vi.waitFor(() => expect(bench.pendingTimers()).toContain(500));
    bench.runTimers(500);
    await running;
    expect(bench.state).toMatchObject({ plugins: [{ id: 'b' }], scanning: false, successMessage: 'Removed 2 plugins from list' });
    bench.runTimers(7000);
    expect(bench.state).toMatchObject({ successMessage: null, progress: 0, currentStep: '' });
  });

  test('its subscription outlives it until the next refresh', async () => {
    const { bench, finish } = refreshBench();
    const first = bench.flows.refresh();
    finish({ plugins: [] });
    await vi.waitFor(() => expect(bench.pendingTimers()).toContain(500));
    bench.runTimers();
    await first;
    expect(bench.subscribers('scan-progress')).toBe(1);
    bench.emit('scan-progress', { progress: 100, step: 'Using cached data' });
    expect(bench.state.successMessage).toBe('Using cached data');
    bench.flows.refresh();
    expect(bench.subscribers('scan-progress')).toBe(1);
  });

  test('a failed refresh shows its error', async () => {
    const bench = rootBench({ answers: { refresh_plugins: () => { throw 'Failed to save new plugin to database: locked'; } } });
    await bench.flows.refresh();
    expect(bench.state).toMatchObject({ scanning: false, errorMessage: 'Failed to save new plugin to database: locked', progress: 0, currentStep: '' });
  });
});

test('a reload keeps the shown plug-in when the database no longer lists it', async () => {
  const shown = { id: 'gone' };
  const bench = rootBench({ state: { selectedPlugin: shown }, answers: { refresh_plugins_from_db: { plugins: [{ id: 'a' }] } } });
  await bench.flows.reloadFromDatabase();
  expect(bench.state.selectedPlugin).toBe(shown);
});

// Runs a flow to its end, letting its pauses pass as soon as they are set.
async function runThrough(bench, run) {
  let finished = false;
  run(bench.flows).then(() => (finished = true));
  while (!finished) {
    bench.runTimers();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

test('a refresh that no longer finds the shown plug-in closes its panel; one that finds it keeps it', async () => {
  const shown = { id: 'gone', name: 'Gone Verb', enabled: true };
  const refreshAnswering = (plugins) =>
    rootBench({ state: { plugins: [shown, { id: 'a' }], selectedPlugin: shown }, answers: { refresh_plugins: { plugins }, get_tags: tagData } });
  const gone = refreshAnswering([{ id: 'a' }]);
  await runThrough(gone, (flows) => flows.refresh());
  expect(gone.state.selectedPlugin).toBeNull();
  const kept = refreshAnswering([shown, { id: 'a' }]);
  await runThrough(kept, (flows) => flows.refresh());
  expect(kept.state.selectedPlugin).toEqual(shown);
});

describe('every list shown keeps the ticks of the plug-ins it holds only', () => {
  const ticks = () => new Set(['gone', 'b', 'a']);
  test.each([
    ['a reload from the database', (flows) => flows.reloadFromDatabase(), { refresh_plugins_from_db: { plugins: [{ id: 'a' }, { id: 'b' }] } }],
    ['a refresh', (flows) => flows.refresh(), { refresh_plugins: { plugins: [{ id: 'a' }, { id: 'b' }] }, get_tags: tagData }],
    [
      'a full scan',
      (flows) => flows.runFullScan(),
      { scan_plugins: { plugins: [{ id: 'a' }, { id: 'b' }, { id: 'gone' }] }, refresh_plugins_from_db: { plugins: [{ id: 'a' }, { id: 'b' }] }, get_tags: tagData },
    ],
  ])('%s', async (_, run, answers) => {
    const bench = rootBench({ state: { selectedPluginIds: ticks() }, answers });
    let finished = false;
    run(bench.flows).then(() => (finished = true));
    // The flows' pauses pass as soon as they are set.
    while (!finished) {
      bench.runTimers();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect([...bench.state.selectedPluginIds]).toEqual(['b', 'a']);
  });
});

describe('reloading the reports', () => {
  test('puts the fresh disk usage into the Manage view, keeping the rest', async () => {
    const dashboardData = { ...initialDashboardData(), nonStandard: [{ id: 'a' }], diskUsage: { total_size: 5 } };
    const bench = rootBench({ state: { dashboardData, tagData }, answers: { get_disk_usage: { total_size: 9 } } });
    await bench.flows.reloadReports();
    expect(bench.names()).toEqual(['get_disk_usage']);
    expect(bench.state.dashboardData).toEqual({ ...dashboardData, diskUsage: { total_size: 9 } });
    expect(bench.state.tagData).toBe(tagData);
  });

  test('a failure keeps the figures there were, without a banner', async () => {
    const bench = rootBench({ state: { dashboardData: { ...initialDashboardData(), diskUsage: { total_size: 5 } } }, answers: { get_disk_usage: () => { throw 'Failed to scan'; } } });
    await bench.flows.reloadReports();
    expect(bench.state.dashboardData.diskUsage).toEqual({ total_size: 5 });
    expect(bench.state.errorMessage).toBeNull();
  });
});
