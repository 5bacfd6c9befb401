import { describe, expect, test, vi } from 'vitest';
import { UI_SETTINGS_KEY } from '../logic/uiSettings.js';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});
vi.spyOn(console, 'log').mockImplementation(() => {});

const saved = {
  pluginPaths: ['/Library/Audio/Plug-Ins/VST3'],
  pluginPathTypes: { '/Library/Audio/Plug-Ins/VST3': 'vst3' },
  customFolders: [],
  exportPath: '~/Downloads',
  binPath: '~/Vosterly Bin',
};
const SAVES = ['save_bin_path_setting', 'save_custom_folders_setting', 'save_plugin_paths_setting', 'save_plugin_path_types_setting'];

function settingsBench({ answers = {}, chosenPath = '/Volumes/Disk/Extra' } = {}) {
  const replies = Object.fromEntries(SAVES.map((name) => [name, null]));
  return rootBench({
    chosenPath,
    state: { settings: saved },
    answers: { get_bin_stats_command: [3, 2048], empty_bin_command: 3, move_bin_command: true, reset_vosterly: null, ...replies, ...answers },
  });
}

describe('the settings dialog', () => {
  test('opening loads the bin figures', async () => {
    const bench = settingsBench();
    await bench.settings.open();
    expect(bench.state.settingsOpen).toBe(true);
    expect(bench.state.settingsForm.binStats).toEqual({ count: 3, total_size: 2048 });
  });

  test('edits change the working copy only; saving sends them in order, then stores them in the page', async () => {
    const bench = settingsBench();
    await bench.settings.open();
    await bench.settings.addFolder();
    await bench.settings.browseExport();
    expect(bench.state.settingsForm.notices.customAdded).toBe(true);
    expect(bench.state.settings).toBe(saved);
    expect(bench.storage.items.size).toBe(0);
    await bench.settings.save();
    expect(bench.names().slice(1)).toEqual(SAVES);
    expect(bench.calls[2].args).toEqual({ customFolders: ['/Volumes/Disk/Extra'] });
    const stored = { ...saved, customFolders: ['/Volumes/Disk/Extra'], exportPath: '/Volumes/Disk/Extra' };
    expect(bench.state.settings).toEqual(stored);
    expect(JSON.parse(bench.storage.items.get(UI_SETTINGS_KEY))).toEqual(stored);
    expect(bench.state.settingsForm).toMatchObject({ working: stored, notices: { customAdded: false } });
    expect(bench.state.settingsOpen).toBe(false);
  });

  test('a refused save keeps the dialog open with the edits and stores nothing in the page', async () => {
    const bench = settingsBench({ answers: { save_plugin_paths_setting: () => { throw 'database is locked'; } } });
    await bench.settings.open();
    bench.settings.removeFolder('/Library/Audio/Plug-Ins/VST3');
    await bench.settings.save();
    expect(bench.bridge.alerts).toEqual(['Error saving settings: database is locked']);
    expect(bench.state.settingsOpen).toBe(true);
    expect(bench.state.settings).toBe(saved);
    expect(bench.storage.items.size).toBe(0);
    expect(bench.state.settingsForm.notices.customRemoved).toBe(true);
  });

  test('a new bin folder moves the bin before anything is saved; a failed move saves nothing', async () => {
    const bench = settingsBench({ answers: { move_bin_command: () => { throw 'Permission denied'; } } });
    await bench.settings.browseBin();
    await bench.settings.save();
    expect(bench.names()).toEqual(['move_bin_command']);
    expect(bench.calls[0].args.newPath).toMatch(/^\/Volumes\/Disk\/Extra\//);
    expect(bench.bridge.alerts).toEqual(['Error moving bin: Permission denied']);
    expect(bench.state.settingsForm.movingBin).toBe(false);
    expect(bench.state.settings).toBe(saved);
  });

  test('closing keeps the edits for the next opening; "Cancel" drops them', async () => {
    const bench = settingsBench();
    await bench.settings.open();
    await bench.settings.browseExport();
    bench.settings.close();
    await bench.settings.open();
    expect(bench.state.settingsForm.working.exportPath).toBe('/Volumes/Disk/Extra');
    bench.settings.cancel();
    expect(bench.state.settingsForm.working).toBe(saved);
    expect(bench.state.settingsOpen).toBe(false);
  });

  test('a cancelled or failed folder chooser changes nothing', async () => {
    for (const chosenPath of [null, () => { throw 'no panel'; }]) {
      const bench = settingsBench({ chosenPath });
      await bench.settings.changeLocation('/Library/Audio/Plug-Ins/VST3');
      await bench.settings.addFolder();
      expect(bench.state.settingsForm.working).toBe(saved);
      expect(bench.state.settingsForm.notices).toEqual({ locationChanged: false, customAdded: false, customRemoved: false });
    }
  });

  test('the bin is emptied only after its question, which an empty bin does not ask', async () => {
    const empty = settingsBench({ answers: { get_bin_stats_command: [0, 0] } });
    await empty.settings.open();
    empty.settings.askEmpty();
    expect(empty.state.settingsForm.confirmingEmpty).toBe(false);

    const bench = settingsBench();
    await bench.settings.open();
    bench.settings.askEmpty();
    expect(bench.state.settingsForm.confirmingEmpty).toBe(true);
    await bench.settings.emptyBin();
    expect(bench.bridge.alerts).toEqual(['Successfully emptied bin. Deleted 3 items.']);
    expect(bench.state.settingsForm).toMatchObject({ binStats: { count: 0, total_size: 0 }, confirmingEmpty: false, emptying: false });
  });

  test('the bin\'s question left open when the dialog closes is not asked again at the next opening', async () => {
    const bench = settingsBench();
    await bench.settings.open();
    bench.settings.askEmpty();
    bench.settings.close();
    await bench.settings.open();
    expect(bench.state.settingsForm.confirmingEmpty).toBe(false);
    expect(bench.names()).not.toContain('empty_bin_command');
  });

  test('a failed emptying keeps the figures and the question', async () => {
    const bench = settingsBench({ answers: { empty_bin_command: () => { throw 'Bin is busy'; } } });
    await bench.settings.open();
    bench.settings.askEmpty();
    await bench.settings.emptyBin();
    expect(bench.bridge.alerts).toEqual(['Error emptying bin: Bin is busy']);
    expect(bench.state.settingsForm).toMatchObject({ binStats: { count: 3 }, confirmingEmpty: true, emptying: false });
  });

  test('a reset forgets the page settings before the back end ends the program', async () => {
    const bench = settingsBench({ answers: { reset_vosterly: () => { forgotten = !bench.storage.items.has(UI_SETTINGS_KEY); } } });
    let forgotten = null;
    bench.storage.setItem(UI_SETTINGS_KEY, '{}');
    bench.settings.askReset();
    await bench.settings.reset();
    expect(forgotten).toBe(true);
    expect(bench.state.settingsForm).toMatchObject({ confirmingReset: false, resetting: true });

    const failing = settingsBench({ answers: { reset_vosterly: () => { throw 'busy'; } } });
    await failing.settings.reset();
    expect(failing.bridge.alerts).toEqual(['Error resetting Vosterly: busy']);
    expect(failing.state.settingsForm.resetting).toBe(false);
  });
});
