import { describe, expect, test, vi } from 'vitest';
import { binMoveNeeded, moveBinThenSave, saveBackEndSettings } from './saveSettings.js';

const working = {
  pluginPaths: ['/Library/Audio/Plug-Ins/VST3'],
  pluginPathTypes: { '/Library/Audio/Plug-Ins/VST3': 'vst3' },
  customFolders: ['/Volumes/Extra'],
  exportPath: '~/Downloads',
  binPath: '/Volumes/New/vosterly.bin',
};

// A back end that records the calls and refuses the one named in `refuse`.
function backEnd(refuse) {
  const calls = [];
  const call = async (name, args) => {
    calls.push([name, args]);
    if (name === refuse) throw `refused ${name}`;
    return name === 'move_bin_command' ? `Bin moved to ${args.newPath}` : null;
  };
  return { calls, call, names: () => calls.map(([name]) => name) };
}

const SAVES = ['save_bin_path_setting', 'save_custom_folders_setting', 'save_plugin_paths_setting', 'save_plugin_path_types_setting'];

describe('saving the settings to the back end', () => {
  test('the four saves go in order, each with its own value', async () => {
    const back = backEnd();
    await saveBackEndSettings(working, back.call);
    expect(back.calls).toEqual([
      ['save_bin_path_setting', { binPath: working.binPath }],
      ['save_custom_folders_setting', { customFolders: working.customFolders }],
      ['save_plugin_paths_setting', { pluginPaths: working.pluginPaths }],
      ['save_plugin_path_types_setting', { pluginPathTypes: working.pluginPathTypes }],
    ]);
  });

  test('missing folder types are sent as an empty object', async () => {
    const back = backEnd();
    await saveBackEndSettings({ ...working, pluginPathTypes: undefined }, back.call);
    expect(back.calls.at(-1)).toEqual(['save_plugin_path_types_setting', { pluginPathTypes: {} }]);
  });

  test.each(SAVES.map((name, index) => [name, index]))('a refused %s ends the save with its error', async (refused, index) => {
    const back = backEnd(refused);
    await expect(saveBackEndSettings(working, back.call)).rejects.toBe(`refused ${refused}`);
    expect(back.names()).toEqual(SAVES.slice(0, index + 1));
  });

  test('a moved bin goes first, its new folder stored only after it', async () => {
    const back = backEnd();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await moveBinThenSave(working, back.call);
    expect(back.calls[0]).toEqual(['move_bin_command', { newPath: working.binPath }]);
    expect(back.names().slice(1)).toEqual(SAVES);
  });

  test('a refused bin move stores nothing', async () => {
    const back = backEnd('move_bin_command');
    await expect(moveBinThenSave(working, back.call)).rejects.toBe('refused move_bin_command');
    expect(back.names()).toEqual(['move_bin_command']);
  });

  test.each([
    ['the same folder', '~/Documents/vosterly.bin', false],
    ['another folder', '/Volumes/New/vosterly.bin', true],
    // the back end compares the texts too: a trailing slash is another text
    ['the same folder with a slash', '~/Documents/vosterly.bin/', true],
  ])('%s needs a move: %s', (_, binPath, needed) => {
    expect(binMoveNeeded({ binPath }, { binPath: '~/Documents/vosterly.bin' })).toBe(needed);
  });
});
