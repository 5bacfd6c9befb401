import { describe, expect, test, vi } from 'vitest';
import { bulkDisableMessage } from '../logic/messages.js';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});

function plugin(id, name, fields = {}) {
  return { id, name, manufacturer: 'Acme', version: '1.0', format: 'VST3', path: `/p/${id}`, enabled: true, tags: [], ...fields };
}

// Five plug-ins the filters tell apart: by format, by status, by name and by tag.
const library = [
  plugin('a', 'Alpha Comp'),
  plugin('b', 'Alpha Comp', { format: 'AU' }),
  plugin('c', 'Beta EQ'),
  plugin('d', 'Alpha Verb', { enabled: false }),
  plugin('e', 'Alpha Gate'),
];
const tagData = { tags: [{ id: 't1', name: 'Drums', color: '#f00' }], plugin_tags: { e: ['t1'] } };

describe('"Select All" ticks what the list shows, and the bulk question counts those', () => {
  test.each([
    ['no filter: every plug-in', {}, ['a', 'b', 'c', 'd', 'e']],
    ['a format and a search', { filterFormat: 'VST3', searchQuery: 'alpha' }, ['a', 'd', 'e']],
    ['the enabled ones', { filterEnabled: true }, ['a', 'b', 'c', 'e']],
    ['the disabled ones', { filterEnabled: false }, ['d']],
    ['a tag', { selectedTagId: 't1' }, ['e']],
  ])('%s', async (_, view, shownIds) => {
    // A tick of a plug-in the filters hide does not survive "Select All" either.
    const bench = rootBench({
      state: { plugins: library, tagData, selectedPluginIds: new Set(['b']), ...view },
      answers: { toggle_plugins_bulk: ({ pluginIds }) => pluginIds, refresh_plugins_from_db: { plugins: library, errors: [] } },
    });
    expect(bench.view.shown().map((p) => p.id).sort()).toEqual(shownIds);
    bench.view.selectAll();
    expect([...bench.state.selectedPluginIds].sort()).toEqual(shownIds);

    bench.actions.bulkDisable();
    const question = bulkDisableMessage(bench.state.question.pluginCount).split('\n')[0];
    // Every ticked plug-in is counted, a disabled one too.
    expect(question).toBe(`Are you sure you want to disable ${shownIds.length} plugin(s)?`);
    await bench.actions.answerQuestion(true);
    expect(bench.calls[0].name).toBe('toggle_plugins_bulk');
    expect([...bench.calls[0].args.pluginIds].sort()).toEqual(shownIds);
  });

  test('the ticks a filter changed later still count: only the ticked ones are asked about', () => {
    const bench = rootBench({ state: { plugins: library, filterFormat: 'AU' } });
    bench.view.selectAll();
    bench.view.chooseFormat('ALL');
    bench.actions.bulkDisable();
    expect(bench.state.question.pluginCount).toBe(1);
  });
});

describe('the view', () => {
  test('clearing and toggling ticks', () => {
    const bench = rootBench({ state: { plugins: library } });
    bench.view.toggleSelection('c');
    bench.view.toggleSelection('a');
    bench.view.toggleSelection('c');
    expect([...bench.state.selectedPluginIds]).toEqual(['a']);
    bench.view.clearSelection();
    expect(bench.state.selectedPluginIds.size).toBe(0);
  });

  test('the sort flips on its own key and starts ascending on another', () => {
    const bench = rootBench({ state: { plugins: library } });
    const order = () => bench.view.shown().map((p) => p.id);
    bench.view.toggleSort('name');
    expect([bench.state.sortField, bench.state.sortDirection]).toEqual(['name', 'desc']);
    // Equal names keep the list's order in both directions.
    expect(order()).toEqual(['c', 'd', 'e', 'a', 'b']);
    bench.view.toggleSort('manufacturer');
    expect([bench.state.sortField, bench.state.sortDirection]).toEqual(['manufacturer', 'asc']);
    expect(order()).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  test('a keyboard opening of details counts up; a pointer opening starts again at 0', () => {
    const bench = rootBench({ state: { plugins: library } });
    bench.view.selectPlugin(library[0], { byKeyboard: true });
    bench.view.selectPlugin(library[1], { byKeyboard: true });
    expect([bench.state.selectedPlugin.id, bench.state.detailsFocus]).toEqual(['b', 2]);
    bench.view.selectPlugin(library[2]);
    expect(bench.state.detailsFocus).toBe(0);
    bench.view.closeDetails();
    expect(bench.state.selectedPlugin).toBeNull();
  });
});
