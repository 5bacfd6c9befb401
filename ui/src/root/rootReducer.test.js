// The root's state changes by actions, each making at once every change it stands for: no state
// the page is told of holds half of one. A question is data, answered from what it names.
import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';
import { joinChanges, rootReducer } from './rootReducer.js';

vi.spyOn(console, 'error').mockImplementation(() => {});

const plugin = (id, fields = {}) => ({ id, name: `Plugin ${id}`, format: 'VST3', path: `/p/${id}.vst3`, enabled: true, tags: [], ...fields });

// Records every state the page is told of while `run` runs.
async function statesTold(bench, run) {
  const told = [];
  const stop = bench.subscribe(() => told.push(bench.state));
  await run(bench);
  stop();
  return told;
}

describe('every state the page is told of holds together', () => {
  const a = plugin('a');
  const b = plugin('b');
  test.each([
    [
      'a list without a ticked plug-in drops its tick with it',
      { plugins: [a, b], selectedPluginIds: new Set(['a', 'b']) },
      { refresh_plugins_from_db: { plugins: [a] } },
      (bench) => bench.flows.reloadFromDatabase(),
      (state) => [...state.selectedPluginIds].every((id) => state.plugins.some((p) => p.id === id)),
    ],
    [
      'a toggled plug-in shown in the panel is shown as the list holds it',
      { plugins: [a, b], selectedPlugin: a },
      { toggle_plugin: ['/p/a.vst3.disabled', { ...a, enabled: false, path: '/p/a.vst3.disabled' }] },
      (bench) => bench.actions.togglePlugin(a),
      (state) => state.selectedPlugin === state.plugins.find((p) => p.id === 'a'),
    ],
  ])('%s', async (_, state, answers, run, holds) => {
    const bench = rootBench({ state, answers });
    const told = await statesTold(bench, run);
    expect(told.length).toBeGreaterThan(0);
    expect(told.map(holds)).not.toContain(false);
  });
});

describe('a question answered after what it asked about changed', () => {
  const refusals = {
    toggle_plugin: ({ pluginId }) => {
      throw pluginId === 'a' ? "Plugin 'Plugin a' is already disabled at /p/a.vst3.disabled" : 'Plugin not found: b';
    },
    toggle_plugins_bulk: ({ pluginIds }) => pluginIds,
  };
  test.each([
    [
      'the plug-in was disabled meanwhile: the yes still asks, and its refusal is shown',
      { plugins: [plugin('a'), plugin('b')] },
      (bench) => bench.actions.toggleWithConfirmation(plugin('a')),
      (bench) => bench.flows.reloadFromDatabase(),
      { refresh_plugins_from_db: { plugins: [plugin('a', { enabled: false }), plugin('b')] } },
      [{ name: 'toggle_plugin', args: { pluginId: 'a', enabled: false } }],
      "Plugin 'Plugin a' is already disabled at /p/a.vst3.disabled",
    ],
    [
      'the plug-in is gone: the yes still asks, and "Plugin not found" is shown',
      { plugins: [plugin('a'), plugin('b')] },
      (bench) => bench.actions.toggleWithConfirmation(plugin('b')),
      (bench) => bench.flows.reloadFromDatabase(),
      { refresh_plugins_from_db: { plugins: [plugin('a')] } },
      [{ name: 'toggle_plugin', args: { pluginId: 'b', enabled: false } }],
      'Plugin not found: b',
    ],
    [
      'a plug-in was ticked meanwhile: what is ticked at the yes is disabled',
      { plugins: [plugin('a'), plugin('b'), plugin('c')], selectedPluginIds: new Set(['b', 'a']) },
      (bench) => bench.actions.bulkDisable(),
      (bench) => bench.view.toggleSelection('c'),
      { refresh_plugins_from_db: { plugins: [] } },
      [{ name: 'toggle_plugins_bulk', args: { pluginIds: ['b', 'a', 'c'], enabled: false } }],
      null,
    ],
    [
      'a tick was taken off meanwhile: that plug-in is left as it is',
      { plugins: [plugin('a'), plugin('b'), plugin('c')], selectedPluginIds: new Set(['b', 'a']) },
      (bench) => bench.actions.bulkDisable(),
      (bench) => bench.view.toggleSelection('b'),
      { refresh_plugins_from_db: { plugins: [] } },
      [{ name: 'toggle_plugins_bulk', args: { pluginIds: ['a'], enabled: false } }],
      null,
    ],
  ])('%s', async (_, state, ask, change, answers, sent, error) => {
    const bench = rootBench({ state, answers: { ...refusals, ...answers } });
    ask(bench);
    await change(bench);
    await bench.actions.answerQuestion(true);
    expect(bench.state.question).toBeNull();
    expect(bench.calls.filter((call) => call.name.startsWith('toggle_'))).toEqual(sent);
    expect(bench.state.errorMessage).toBe(error);
  });

  test('a question asked over an open one answers that one no', async () => {
    const bench = rootBench({ state: { plugins: [plugin('a')], selectedPluginIds: new Set(['a']) } });
    const first = bench.actions.bulkDisable();
    bench.actions.toggleWithConfirmation(plugin('a'));
    expect(await first).toBe(false);
    expect(bench.state.question).toMatchObject({ kind: 'disablePlugin', pluginIds: ['a'] });
    expect(bench.calls).toEqual([]);
  });
});

describe('the reducer', () => {
  test('a type named by two cases, or by none, is refused at once', () => {
    const same = { shown: (state) => state };
    expect(() => joinChanges([same, same])).toThrow('Two cases of the root\'s reducer are named shown');
    expect(() => joinChanges([same])({}, { type: 'shwon' })).toThrow('The root\'s reducer has no case named shwon');
  });

  test('every action the page dispatches names a case', () => {
    const folder = new URL('.', import.meta.url);
    const sources = [new URL('../AppRoot.jsx', folder), ...readdirSync(folder).filter((name) => name.endsWith('.js') && !name.endsWith('.test.js')).map((name) => new URL(name, folder))];
    const dispatched = new Set(sources.flatMap((file) => [...readFileSync(file, 'utf8').matchAll(/\{ type: '(\w+)'/g)].map((match) => match[1])));
    expect(dispatched.size).toBeGreaterThan(0);
    expect([...dispatched].filter((type) => !rootReducer.caseNames.includes(type))).toEqual([]);
  });
});
