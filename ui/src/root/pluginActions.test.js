import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});
vi.spyOn(console, 'debug').mockImplementation(() => {});

const ilok = { id: 'L', name: 'n', publisher: 'p', license_type: 't', deposit_date: 'd', activation_location: 'a', user_name: 'u', product_id: '' };

function plugin(id, fields = {}) {
  return { id, name: `Plugin ${id}`, manufacturer: 'Acme', version: '1.0', format: 'VST3', path: `/p/${id}.vst3`, enabled: true, tags: [], license_info: null, manual_license: null, ...fields };
}

describe('toggling one plug-in', () => {
  test.each([
    ['disabling the shown plug-in keeps it shown, updated', true, 'a', 'a'],
    ['enabling the shown plug-in closes the panel', false, 'a', null],
    ['another plug-in shown stays shown', true, 'b', 'b'],
  ])('%s', async (_, enabledBefore, shownId, shownAfter) => {
    const a = plugin('a', { enabled: enabledBefore });
    const b = plugin('b');
    const bench = rootBench({
      state: { plugins: [a, b], selectedPlugin: shownId === 'a' ? a : b, selectedPluginIds: new Set(['b', 'a']) },
      answers: { toggle_plugin: ({ enabled }) => ['/p/a.vst3.x', { ...a, enabled, path: '/p/a.vst3.x' }] },
    });
    await bench.actions.togglePlugin(a);
    expect(bench.calls).toEqual([{ name: 'toggle_plugin', args: { pluginId: 'a', enabled: !enabledBefore } }]);
    expect(bench.state.plugins.map((p) => [p.id, p.enabled])).toEqual([['a', !enabledBefore], ['b', true]]);
    expect(bench.state.selectedPlugin?.id ?? null).toBe(shownAfter);
    if (shownAfter === 'a') expect(bench.state.selectedPlugin.enabled).toBe(false);
    expect([...bench.state.selectedPluginIds]).toEqual(['b']);
    expect(bench.state.successMessage).toBe(`Successfully ${enabledBefore ? 'disabled' : 'enabled'} Plugin a`);
    bench.runTimers(3000);
    expect(bench.state.successMessage).toBeNull();
  });

  test('a failed toggle shows its error and leaves list, panel and ticks alone', async () => {
    const a = plugin('a');
    const bench = rootBench({
      state: { plugins: [a], selectedPlugin: a, selectedPluginIds: new Set(['a']) },
      answers: { toggle_plugin: () => { throw "Plugin 'a' is already disabled at /p/a"; } },
    });
    await bench.actions.togglePlugin(a);
    expect(bench.state.errorMessage).toBe("Plugin 'a' is already disabled at /p/a");
    expect(bench.state.plugins).toEqual([a]);
    expect([...bench.state.selectedPluginIds]).toEqual(['a']);
    expect(bench.state.selectedPlugin).toBe(a);
  });

  test('the details panel asks before disabling; its yes toggles, enabling never asks', async () => {
    const on = plugin('a');
    const off = plugin('b', { enabled: false });
    const bench = rootBench({ state: { plugins: [on, off] }, answers: { toggle_plugin: ({ pluginId, enabled }) => ['/x', { ...plugin(pluginId), enabled }] } });
    bench.actions.toggleWithConfirmation(on);
    expect(bench.state.question).toMatchObject({ kind: 'disablePlugin', pluginIds: ['a'], pluginName: 'Plugin a' });
    expect(bench.calls).toEqual([]);
    await bench.actions.answerQuestion(true);
    expect(bench.state.question).toBeNull();
    expect(bench.calls.map((c) => c.args)).toEqual([{ pluginId: 'a', enabled: false }]);
    await bench.actions.toggleWithConfirmation(off);
    expect(bench.calls.map((c) => c.args)).toEqual([{ pluginId: 'a', enabled: false }, { pluginId: 'b', enabled: true }]);
  });
});

describe('bulk enabling and disabling', () => {
  test('disabling asks in the dialog, sends the ticks in ticking order, reloads and clears the status filter', async () => {
    const stored = [plugin('a', { enabled: false, tags: ['Mix'] }), plugin('b', { enabled: false })];
    const bench = rootBench({
      state: { plugins: [plugin('a'), plugin('b')], selectedPluginIds: new Set(['b', 'a']), filterEnabled: true },
      answers: { toggle_plugins_bulk: ({ pluginIds }) => pluginIds, refresh_plugins_from_db: { plugins: stored, errors: [] } },
    });
    bench.actions.bulkDisable();
    expect(bench.state.question).toMatchObject({ kind: 'disablePlugins', pluginCount: 2 });
    await bench.actions.answerQuestion(true);
    expect(bench.calls[0]).toEqual({ name: 'toggle_plugins_bulk', args: { pluginIds: ['b', 'a'], enabled: false } });
    expect(bench.names()).toEqual(['toggle_plugins_bulk', 'refresh_plugins_from_db']);
    expect(bench.state.plugins).toEqual(stored);
    expect(bench.state.selectedPluginIds.size).toBe(0);
    expect(bench.state.filterEnabled).toBeNull();
    expect(bench.state.successMessage).toBe('Successfully disabled 2 plugin(s)');
  });

  test('the question counts every ticked plug-in it sends, those already disabled too', async () => {
    const bench = rootBench({
      state: { plugins: [plugin('a'), plugin('b', { enabled: false }), plugin('c')], selectedPluginIds: new Set(['a', 'b', 'c', 'gone']) },
      answers: { toggle_plugins_bulk: ['a', 'c'], refresh_plugins_from_db: { plugins: [], errors: [] } },
    });
    bench.actions.bulkDisable();
    expect(bench.state.question.pluginCount).toBe(3);
    await bench.actions.answerQuestion(true);
    expect(bench.calls[0].args).toEqual({ pluginIds: ['a', 'b', 'c'], enabled: false });
    expect(bench.state.successMessage).toBe('Successfully disabled 2 plugin(s)');
  });

  test.each([
    ['nothing ticked calls nothing', [], [], 'No plugins selected', []],
    ['ticks of plug-ins no longer listed count as nothing ticked', ['gone'], [], 'No plugins selected', []],
    ['an answer without ids says the state is already so', ['a'], [], 'Selected plugins are already enabled', ['toggle_plugins_bulk']],
  ])('%s', async (_, ticked, answer, text, names) => {
    const bench = rootBench({ state: { plugins: [plugin('a')], selectedPluginIds: new Set(ticked) }, answers: { toggle_plugins_bulk: answer } });
    await bench.actions.bulkEnable();
    expect(bench.names()).toEqual(names);
    expect(bench.state.errorMessage).toBe(text);
    bench.runTimers(3000);
    expect(bench.state.errorMessage).toBeNull();
  });

  test('a failed bulk action keeps the ticks', async () => {
    const bench = rootBench({ state: { plugins: [plugin('a')], selectedPluginIds: new Set(['a']) }, answers: { toggle_plugins_bulk: () => { throw 'Operation cancelled by user'; } } });
    await bench.actions.bulkEnable();
    expect(bench.state.errorMessage).toBe('Operation cancelled by user');
    expect([...bench.state.selectedPluginIds]).toEqual(['a']);
  });
});

describe('deleting', () => {
  test('bulk delete asks natively and does nothing on a no', async () => {
    const bench = rootBench({ state: { plugins: [plugin('a')], selectedPluginIds: new Set(['a']) }, confirmAnswer: false, answers: { delete_plugins_bulk: ['a'] } });
    await bench.actions.bulkDelete();
    expect(bench.bridge.confirms).toEqual(['Are you sure you want to delete 1 plugin(s)? This cannot be undone.']);
    expect(bench.calls).toEqual([]);
    expect(bench.state.plugins).toHaveLength(1);
  });

  test('bulk delete drops the ids answered and reports in the red banner', async () => {
    const a = plugin('a');
    const bench = rootBench({
      state: { plugins: [a, plugin('b'), plugin('c')], selectedPlugin: a, selectedPluginIds: new Set(['a', 'c', 'gone']) },
      answers: { delete_plugins_bulk: ['a', 'c'] },
    });
    await bench.actions.bulkDelete();
    expect(bench.bridge.confirms).toEqual(['Are you sure you want to delete 2 plugin(s)? This cannot be undone.']);
    expect(bench.calls[0].args).toEqual({ pluginIds: ['a', 'c'] });
    expect(bench.state.plugins.map((p) => p.id)).toEqual(['b']);
    expect(bench.state.selectedPlugin).toBeNull();
    expect(bench.state.selectedPluginIds.size).toBe(0);
    expect(bench.state.errorMessage).toBe('Successfully deleted 2 plugin(s)');
  });

  test('deleting one drops it from the list, the panel and the ticks', async () => {
    const a = plugin('a');
    const bench = rootBench({ state: { plugins: [a, plugin('b')], selectedPlugin: a, selectedPluginIds: new Set(['a', 'b']) }, answers: { delete_plugin: null } });
    await bench.actions.deletePlugin(a);
    expect(bench.state.plugins.map((p) => p.id)).toEqual(['b']);
    expect(bench.state.selectedPlugin).toBeNull();
    expect([...bench.state.selectedPluginIds]).toEqual(['b']);
    expect(bench.state.errorMessage).toBe('Successfully deleted Plugin a');
  });

  test('ticked leftover files that were not removed are told with the deletion, and stay told', async () => {
    const a = plugin('a');
    const failure = 'Failed to delete /h/Library/Caches/a: Permission denied (os error 13)';
    const done = rootBench({ state: { plugins: [a], selectedPlugin: a }, answers: { delete_plugin: null } });
    await done.actions.deletePlugin(a, failure);
    expect(done.state.plugins).toEqual([]);
    expect(done.state.errorMessage).toBe(`Successfully deleted Plugin a. Ticked files not removed: ${failure}`);
    done.runTimers();
    expect(done.state.errorMessage).toBe(`Successfully deleted Plugin a. Ticked files not removed: ${failure}`);

    const refused = rootBench({ state: { plugins: [a], selectedPlugin: a }, answers: { delete_plugin: () => { throw 'Plugin not found: a'; } } });
    await refused.actions.deletePlugin(a, failure);
    expect(refused.state.errorMessage).toBe(`Plugin not found: a. Ticked files not removed: ${failure}`);
  });
});

describe('exporting', () => {
  // The list holds what a toggle answered: no tags, no licence. The database still has both.
  const listed = [plugin('b', { name: 'Zed' }), plugin('a', { name: 'Amp', tags: [] })];
  const stored = [plugin('a', { name: 'Amp', tags: ['Mix', 'Bus'], license_info: ilok }), plugin('b', { name: 'Zed' })];

  test('the file is written from the database records, in the order of the list', async () => {
    const bench = rootBench({ state: { plugins: listed }, answers: { refresh_plugins_from_db: { plugins: stored }, save_csv_to_path: null } });
    await bench.actions.exportAll();
    const save = bench.calls.find((c) => c.name === 'save_csv_to_path').args;
    expect(save.path).toBe('~/Downloads');
    expect(save.filename).toBe('plugins-export-2024-05-06.csv');
    expect(save.content.split('\n')).toEqual([
      'Name,Type,Publisher,Version,Authentication,License Key,Tags',
      '"Zed",VST3,"Acme",1.0,"","",""',
      '"Amp",VST3,"Acme",1.0,"iLok","","Mix,Bus"',
    ]);
    expect(bench.state.successMessage).toBe('✓ CSV exported to ~/Downloads/plugins-export-2024-05-06.csv');
  });

  test('the selection exports ticked plug-ins only, with nothing ticked the header alone', async () => {
    // The second plug-in of the list is ticked, with an id that is in no list.
    const bench = rootBench({ state: { plugins: listed, selectedPluginIds: new Set(['gone', 'a']) }, answers: { refresh_plugins_from_db: { plugins: stored }, save_csv_to_path: null } });
    await bench.actions.exportSelected();
    expect(bench.calls.at(-1).args.content.split('\n')).toEqual([
      'Name,Type,Publisher,Version,Authentication,License Key,Tags',
      '"Amp",VST3,"Acme",1.0,"iLok","","Mix,Bus"',
    ]);
    bench.view.clearSelection();
    await bench.actions.exportSelected();
    expect(bench.calls.at(-1).args.content).toBe('Name,Type,Publisher,Version,Authentication,License Key,Tags');
  });

  test.each([
    ['the save fails', { refresh_plugins_from_db: { plugins: stored }, save_csv_to_path: () => { throw 'Failed to create directory: denied'; } }, 'Failed to save CSV: Failed to create directory: denied'],
    ['the fresh records cannot be read: nothing is written', { refresh_plugins_from_db: () => { throw 'Failed to load plugins from database: locked'; }, save_csv_to_path: null }, 'Failed to save CSV: Failed to load plugins from database: locked'],
  ])('when %s the red banner says so for 3 s', async (_, answers, text) => {
    const bench = rootBench({ state: { plugins: listed }, answers });
    await bench.actions.exportAll();
    expect(bench.state.errorMessage).toBe(text);
    if (text.includes('locked')) expect(bench.names()).not.toContain('save_csv_to_path');
    bench.runTimers(3000);
    expect(bench.state.errorMessage).toBeNull();
  });
});

describe('undo', () => {
  test.each([
    ['no log', null],
    ['an empty log', { entries: [] }],
    ['a newest entry that cannot be undone', { entries: [{ id: 'e1', can_undo: false }, { id: 'e2', can_undo: true }] }],
  ])('does nothing with %s', async (_, actionLog) => {
    const bench = rootBench({ state: { actionLog } });
    await bench.actions.undo();
    expect(bench.calls).toEqual([]);
  });

  test('undoes the newest entry, then scans in full and reloads the log', async () => {
    const bench = rootBench({
      state: { actionLog: { entries: [{ id: 'e1', can_undo: true }, { id: 'e0', can_undo: true }] } },
      answers: {
        undo_action: null,
        scan_plugins: { plugins: [plugin('a')], errors: [], api_available: true },
        refresh_plugins_from_db: { plugins: [plugin('a', { tags: ['Mix'] })] },
        get_tags: { tags: [], plugin_tags: {} },
        get_action_log: { entries: [] },
      },
    });
    await bench.actions.undo();
    expect(bench.calls.map((c) => [c.name, c.args])).toEqual([
      ['undo_action', { actionId: 'e1' }],
      ['scan_plugins', { forceRescan: true, forceRematch: false }],
      ['refresh_plugins_from_db', {}],
      ['get_tags', {}],
      ['get_action_log', {}],
    ]);
    expect(bench.state.plugins[0].tags).toEqual(['Mix']);
    expect(bench.state.actionLog).toEqual({ entries: [] });
  });

  test('a failed undo is only logged and runs no scan', async () => {
    const bench = rootBench({ state: { actionLog: { entries: [{ id: 'e1', can_undo: true }] } }, answers: { undo_action: () => { throw 'This action cannot be undone'; } } });
    await bench.actions.undo();
    expect(bench.names()).toEqual(['undo_action']);
    expect(bench.state.errorMessage).toBeNull();
  });
});

describe('moving', () => {
  test.each([
    ['its row follows it, and the panel shows it at its new place', [plugin('a', { path: '/elsewhere/a.vst3' })], '/elsewhere/a.vst3'],
    ['moved out of the scanned folders, it is no longer listed and the panel closes', [], null],
  ])('a move is followed by the stored list: %s', async (_, listed, panelPath) => {
    const bench = rootBench({
      state: { selectedPlugin: plugin('a') },
      answers: {
        move_plugin: null,
        scan_plugins: { plugins: [], errors: [] },
        refresh_plugins_from_db: { plugins: listed },
        get_tags: null,
      },
    });
    await bench.actions.movePlugin(plugin('a'), '/elsewhere');
    expect(bench.calls[0]).toEqual({ name: 'move_plugin', args: { pluginId: 'a', destinationPath: '/elsewhere' } });
    expect(bench.calls[1]).toEqual({ name: 'scan_plugins', args: { forceRescan: false, forceRematch: false } });
    expect(bench.state.plugins.map((p) => p.path)).toEqual(listed.map((p) => p.path));
    expect(bench.state.selectedPlugin?.path ?? null).toBe(panelPath);
    // The list shows where it went; no banner says so.
    expect(bench.state.successMessage).toBeNull();
  });

  test('a failed move shows its error and scans nothing', async () => {
    const bench = rootBench({ answers: { move_plugin: () => { throw 'Failed to copy plugin: denied'; } } });
    await bench.actions.movePlugin(plugin('a'), '/x');
    expect(bench.names()).toEqual(['move_plugin']);
    expect(bench.state.errorMessage).toBe('Failed to copy plugin: denied');
  });
});

test.each([
  [1, 2, 'Imported data for 1 plugin, 2 plugins not found'],
  [4, 0, 'Successfully imported data for 4 plugins'],
])('a list import of %d found and %d not found reloads and reports for 5 s', async (imported, failedCount, text) => {
  const bench = rootBench({ answers: { refresh_plugins_from_db: { plugins: [] } } });
  await bench.actions.importComplete(imported, failedCount);
  expect(bench.names()).toEqual(['refresh_plugins_from_db']);
  expect(bench.state.successMessage).toBe(text);
  bench.runTimers(3000);
  expect(bench.state.successMessage).toBe(text);
  bench.runTimers(5000);
  expect(bench.state.successMessage).toBeNull();
});

describe("a banner's timed clearing empties it whatever it shows", () => {
  test('a success shown while an older one waits to be cleared goes with the older one', async () => {
    const a = plugin('a');
    const bench = rootBench({
      state: { plugins: [a] },
      answers: { toggle_plugin: () => ['/p/a.vst3.disabled', { ...a, enabled: false }], refresh_plugins_from_db: { plugins: [] } },
    });
    await bench.actions.togglePlugin(a);
    await bench.actions.importComplete(4, 0);
    expect(bench.state.successMessage).toBe('Successfully imported data for 4 plugins');
    bench.runTimers(3000);
    expect(bench.state.successMessage).toBeNull();
  });

  test('an error shown after a timed one goes when the timed one is cleared', async () => {
    const bench = rootBench({ answers: { toggle_plugin: () => { throw 'denied'; } } });
    await bench.actions.bulkEnable();
    expect(bench.state.errorMessage).toBe('No plugins selected');
    await bench.actions.togglePlugin(plugin('a'));
    expect(bench.state.errorMessage).toBe('denied');
    bench.runTimers(3000);
    expect(bench.state.errorMessage).toBeNull();
  });

  test("a refresh's result set while a toggle's waits goes after the toggle's 3 s", async () => {
    const a = plugin('a');
    const bench = rootBench({
      state: { plugins: [a] },
      answers: { toggle_plugin: () => ['/p/a.vst3.disabled', { ...a, enabled: false }] },
    });
    await bench.actions.togglePlugin(a);
    bench.flows.showSuccessFor('Found 1 new plugins', 7000);
    bench.runTimers(3000);
    expect(bench.state.successMessage).toBeNull();
  });
});
