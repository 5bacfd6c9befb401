import { describe, expect, test } from 'vitest';
import { addCustomFolder, binPathInFolder, foldersOfType, removeCustomFolder, replacePluginFolder } from './settingsEdits.js';
import { defaultUiSettings } from './uiSettings.js';

describe('the folder boxes', () => {
  test('list the folders of their type in list order and leave untyped folders out', () => {
    const settings = {
      pluginPaths: ['~/VST3', '/Library/Audio/Plug-Ins/VST3', '/untyped', '/Library/Audio/Plug-Ins/VST'],
      pluginPathTypes: { '/Library/Audio/Plug-Ins/VST3': 'vst3', '~/VST3': 'vst3', '/Library/Audio/Plug-Ins/VST': 'vst', '/gone': 'vst' },
    };
    expect(foldersOfType(settings, 'vst3')).toEqual(['~/VST3', '/Library/Audio/Plug-Ins/VST3']);
    expect(foldersOfType(settings, 'vst')).toEqual(['/Library/Audio/Plug-Ins/VST']);
    expect(foldersOfType(settings, 'aax')).toEqual([]);
  });
});

describe('changing a location', () => {
  test('puts the chosen folder in the old one\'s place and hands it the type', () => {
    const before = defaultUiSettings();
    const after = replacePluginFolder(before, '/Library/Audio/Plug-Ins/VST', '/Volumes/VST');
    expect(after.pluginPaths[1]).toBe('/Volumes/VST');
    expect(after.pluginPaths).toHaveLength(8);
    expect(after.pluginPathTypes['/Volumes/VST']).toBe('vst');
    expect(after.pluginPathTypes).not.toHaveProperty('/Library/Audio/Plug-Ins/VST');
    expect(foldersOfType(after, 'vst')).toEqual(['/Volumes/VST', '~/Library/Audio/Plug-Ins/VST']);
    // the copy the dialog started from is untouched, so Cancel can go back to it
    expect(before).toEqual(defaultUiSettings());
  });

  test('a folder without a type stays without one', () => {
    const after = replacePluginFolder({ pluginPaths: ['/a'], pluginPathTypes: {} }, '/a', '/b');
    expect(after).toEqual({ pluginPaths: ['/b'], pluginPathTypes: {} });
  });
});

describe('custom folders', () => {
  test('a new folder is appended; one listed already changes nothing', () => {
    const start = { customFolders: ['/x'] };
    expect(addCustomFolder(start, '/y').customFolders).toEqual(['/x', '/y']);
    expect(addCustomFolder(start, '/x')).toBeNull();
  });

  test('removing takes the folder out', () => {
    expect(removeCustomFolder({ customFolders: ['/x', '/y'] }, '/x').customFolders).toEqual(['/y']);
  });
});

describe('the bin folder', () => {
  test.each([
    ['/Volumes/Backup', '/Volumes/Backup/vosterly.bin'],
    ['/Volumes/Backup/', '/Volumes/Backup/vosterly.bin'],
    ['/', '/vosterly.bin'],
  ])('choosing %s gives %s', (chosen, binPath) => {
    expect(binPathInFolder(chosen)).toBe(binPath);
  });
});
