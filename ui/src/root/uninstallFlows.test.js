import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});

const at = (folder, name) => ({ path: `/h/Library/${folder}/${name}`, leftover_type: 'preferences', size: 10 });
// "EQ" is too short a name to tick anything by: only its bundle identifier names its own files.
const eq = { id: 'p1', name: 'EQ', manufacturer: 'Acme', bundle_id: 'com.acme.eq', format: 'VST3', path: '/p/EQ.vst3', enabled: true, tags: [] };
const own = at('Preferences', 'com.acme.eq.plist');
const byName = at('Caches', 'EQ');
const other = at('Preferences', 'com.other.eq.plist');

function uninstallBench(answers = {}, plugins = [eq]) {
  return rootBench({
    state: { plugins, selectedPlugin: plugins[0] },
    answers: { find_plugin_leftovers: [own, byName, other], delete_leftovers: null, delete_plugin: null, get_disk_usage: { total_size: 1 }, ...answers },
  });
}

describe('uninstalling a plug-in', () => {
  test('looks up by name and maker, and ticks the leftovers its bundle identifier names', async () => {
    const bench = uninstallBench();
    const looking = bench.uninstall.open(eq);
    expect(bench.state.uninstall).toMatchObject({ isOpen: true, plugin: eq, searching: true });
    await looking;
    expect(bench.calls).toEqual([{ name: 'find_plugin_leftovers', args: { pluginName: 'EQ', manufacturer: 'Acme' } }]);
    expect(bench.state.uninstall.searching).toBe(false);
    expect(bench.state.uninstall.choices.map((c) => [c.leftover.path, c.ticked])).toEqual([[own.path, true], [byName.path, false], [other.path, false]]);
    expect(bench.state.uninstall.selected).toEqual([own.path]);
  });

  test('what else is installed leaves even its own files unticked', async () => {
    const bench = uninstallBench({}, [eq, { ...eq, id: 'p2', format: 'AU', path: '/p/EQ.component' }]);
    await bench.uninstall.open(eq);
    expect(bench.state.uninstall.selected).toEqual([]);
    expect(bench.state.uninstall.choices[0].reason).toBe('Left unticked: "EQ" stays installed as AU, which may still use it');
  });

  test('deletes the ticked leftovers, then the plug-in, then reloads the reports', async () => {
    const bench = uninstallBench();
    await bench.uninstall.open(eq);
    bench.uninstall.toggleLeftover(byName.path);
    bench.uninstall.toggleLeftover(own.path);
    bench.uninstall.toggleLeftover(other.path);
    expect(await bench.uninstall.confirm()).toBe(true);
    expect(bench.calls.slice(1)).toEqual([
      { name: 'delete_leftovers', args: { paths: [byName.path, other.path] } },
      { name: 'delete_plugin', args: { pluginId: 'p1' } },
      { name: 'get_disk_usage', args: {} },
    ]);
    expect(bench.state.uninstall.isOpen).toBe(false);
    expect(bench.state.plugins).toEqual([]);
    expect(bench.state.selectedPlugin).toBeNull();
    expect(bench.state.errorMessage).toBe('Successfully deleted EQ');
  });

  test('leftovers that stay are named with the deletion, which still happens', async () => {
    const bench = uninstallBench({ delete_leftovers: () => { throw 'Permission denied: /h/Library/Preferences/com.acme.eq.plist'; } });
    await bench.uninstall.open(eq);
    await bench.uninstall.confirm();
    expect(bench.names()).toEqual(['find_plugin_leftovers', 'delete_leftovers', 'delete_plugin', 'get_disk_usage']);
    expect(bench.state.errorMessage).toBe('Successfully deleted EQ. Ticked files not removed: Permission denied: /h/Library/Preferences/com.acme.eq.plist');
    bench.runTimers();
    expect(bench.state.errorMessage).not.toBeNull();
  });

  test('with nothing ticked only the plug-in goes; a failed look-up lists nothing', async () => {
    const bench = uninstallBench({ find_plugin_leftovers: () => { throw 'Failed to read ~/Library'; } });
    await bench.uninstall.open(eq);
    expect(bench.state.uninstall).toMatchObject({ isOpen: true, searching: false, choices: [], selected: [] });
    await bench.uninstall.confirm();
    expect(bench.names()).toEqual(['find_plugin_leftovers', 'delete_plugin', 'get_disk_usage']);
  });

  test('cancelling deletes nothing, and an answer arriving after it is dropped', async () => {
    let answer;
    const bench = uninstallBench({ find_plugin_leftovers: () => new Promise((resolve) => { answer = resolve; }) });
    const looking = bench.uninstall.open(eq);
    bench.uninstall.close();
    answer([own]);
    await looking;
    expect(bench.state.uninstall).toMatchObject({ isOpen: false, choices: [], selected: [] });
    expect(await bench.uninstall.confirm()).toBe(false);
    expect(bench.names()).toEqual(['find_plugin_leftovers']);
  });
});
