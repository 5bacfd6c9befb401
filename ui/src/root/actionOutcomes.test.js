// What the root's actions answer the buttons that flash "Success!": true only when they did what
// was asked, never after a no to their question or a failure.
import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});
vi.spyOn(console, 'debug').mockImplementation(() => {});

const plugin = (id, extra = {}) => ({ id, name: `Plugin ${id}`, enabled: true, ...extra });
const ticked = (ids) => ({ plugins: ids.map((id) => plugin(id)), selectedPluginIds: new Set(ids) });

describe('bulk uninstall', () => {
  test.each([
    ['a no', false, false, { delete_plugins_bulk: ['a'] }],
    ['a failure', false, true, { delete_plugins_bulk: () => { throw 'Operation cancelled by user'; } }],
    ['a yes that removed them', true, true, { delete_plugins_bulk: ['a'] }],
  ])('after %s it answers %s', async (_, outcome, confirmAnswer, answers) => {
    const bench = rootBench({ state: ticked(['a']), confirmAnswer, answers });
    expect(await bench.actions.bulkDelete()).toBe(outcome);
  });
});

describe('bulk disabling', () => {
  test('a no to its question answers false and calls nothing', async () => {
    const bench = rootBench({ state: ticked(['a']) });
    const outcome = bench.actions.bulkDisable();
    bench.actions.answerQuestion(false);
    expect(await outcome).toBe(false);
    expect(bench.state.question).toBeNull();
    expect(bench.calls).toEqual([]);
  });

  test('a yes answers whether any plug-in changed', async () => {
    const bench = rootBench({ state: ticked(['a']), answers: { toggle_plugins_bulk: [], refresh_plugins_from_db: { plugins: [] } } });
    const outcome = bench.actions.bulkDisable();
    await bench.actions.answerQuestion(true);
    expect(await outcome).toBe(false);
    expect(bench.state.errorMessage).toBe('Selected plugins are already disabled');
  });
});

test.each([
  ['saved', true, { refresh_plugins_from_db: { plugins: [] }, save_csv_to_path: null }],
  ['refused', false, { refresh_plugins_from_db: { plugins: [] }, save_csv_to_path: () => { throw 'disk full'; } }],
])('an export %s answers %s', async (_, outcome, answers) => {
  const bench = rootBench({ answers });
  expect(await bench.actions.exportAll()).toBe(outcome);
});

test('a move that went through answers true', async () => {
  const bench = rootBench({
    answers: { move_plugin: null, scan_plugins: { plugins: [], errors: [] }, refresh_plugins_from_db: { plugins: [] }, get_tags: null },
  });
  expect(await bench.actions.movePlugin(plugin('a', { name: 'Echo' }), '~/Moved')).toBe(true);
});
