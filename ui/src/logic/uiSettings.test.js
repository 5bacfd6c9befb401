import { describe, expect, test, vi } from 'vitest';
import {
  STANDARD_PLUGIN_FOLDERS,
  UI_SETTINGS_KEY,
  defaultUiSettings,
  forgetUiSettings,
  readUiSettings,
} from './uiSettings.js';

function memoryStorage(initial) {
  const values = new Map(initial === undefined ? [] : [[UI_SETTINGS_KEY, initial]]);
  const writes = [];
  return {
    writes,
    getItem: (key) => (values.has(key) ? values.get(key) : null),
    setItem: (key, value) => {
      writes.push([key, value]);
      values.set(key, String(value));
    },
    removeItem: (key) => values.delete(key),
    stored: () => (values.has(UI_SETTINGS_KEY) ? JSON.parse(values.get(UI_SETTINGS_KEY)) : undefined),
  };
}

const standard = STANDARD_PLUGIN_FOLDERS.map(([folder]) => folder);
const nonAax = standard.filter((folder) => !folder.includes('Avid'));
const avid = standard.filter((folder) => folder.includes('Avid'));

describe('reading the stored settings', () => {
  test.each([
    ['nothing stored', undefined],
    ['a value that is not JSON', '{"pluginPaths": ['],
    ['JSON that is not an object', '[1,2]'],
    ['JSON null', 'null'],
  ])('%s gives the defaults and writes nothing', (_, stored) => {
    const storage = memoryStorage(stored);
    expect(readUiSettings(storage)).toEqual(defaultUiSettings());
    expect(storage.writes).toEqual([]);
  });

  test('a value of the current form is read as it is and written back unchanged', () => {
    const current = { ...defaultUiSettings(), customFolders: ['/Volumes/Plugs'], exportPath: '/tmp/out', binPath: '/tmp/bin/vosterly.bin' };
    const storage = memoryStorage(JSON.stringify(current));
    expect(readUiSettings(storage)).toEqual(current);
    // Written once, under the one key, as the same value.
    expect(storage.writes.map(([key, text]) => [key, JSON.parse(text)])).toEqual([[UI_SETTINGS_KEY, current]]);
  });

  test('an old value gains the Avid folders, gives up its own folders and its retired switches', () => {
    const old = {
      pluginPaths: [...nonAax.slice(0, 3), '/Volumes/Studio/VST', ...nonAax.slice(3), nonAax[0]],
      pluginPathTypes: { '/Library/Audio/Plug-Ins/VST': 'vst' },
      exportPath: '~/Desktop',
      binPath: '~/Documents/vosterly.bin',
      confirmBeforeDisable: true,
      confirmBeforeDelete: false,
      autoScanOnStartup: true,
      showDisabledPlugins: true,
    };
    const storage = memoryStorage(JSON.stringify(old));
    const read = readUiSettings(storage);
    expect(read).toEqual({
      // the Avid folders at the end, the repeated first folder once, the other folder moved out
      pluginPaths: [...nonAax, ...avid],
      pluginPathTypes: { '/Library/Audio/Plug-Ins/VST': 'vst' },
      customFolders: ['/Volumes/Studio/VST'],
      exportPath: '~/Desktop',
      binPath: '~/Documents/vosterly.bin',
    });
    expect(storage.stored()).toEqual(read);
  });

  test.each([
    ['an entry naming Avid', ['/Library/Audio/Plug-Ins/VST3', '/Volumes/Avid stuff']],
    ['an entry naming AAX', ['/Library/Audio/Plug-Ins/VST3', '/Volumes/AAX']],
  ])('a folder list with %s gains no Avid folder', (_, pluginPaths) => {
    const storage = memoryStorage(JSON.stringify({ pluginPaths, customFolders: [] }));
    expect(readUiSettings(storage).pluginPaths).toEqual(pluginPaths);
  });

  test('the added Avid folders get no type, so no box lists them until they are given one', () => {
    const storage = memoryStorage(JSON.stringify({ pluginPaths: nonAax, pluginPathTypes: { [nonAax[0]]: 'component' } }));
    const read = readUiSettings(storage);
    expect(read.pluginPaths.slice(-2)).toEqual(avid);
    expect(read.pluginPathTypes).toEqual({ [nonAax[0]]: 'component' });
  });

  test('custom folders already stored keep an unusual folder where it is', () => {
    const stored = { pluginPaths: [...standard, '/Volumes/Odd'], customFolders: ['/Volumes/Other'] };
    const read = readUiSettings(memoryStorage(JSON.stringify(stored)));
    expect(read.pluginPaths).toEqual([...standard, '/Volumes/Odd']);
    expect(read.customFolders).toEqual(['/Volumes/Other']);
  });

  test('a value without a folder list is filled with defaults but not written back', () => {
    const storage = memoryStorage(JSON.stringify({ exportPath: '/x', showDisabledPlugins: false }));
    expect(readUiSettings(storage)).toEqual({ ...defaultUiSettings(), exportPath: '/x' });
    expect(storage.writes).toEqual([]);
  });

  test('a field of the wrong type counts as absent', () => {
    const storage = memoryStorage(JSON.stringify({ pluginPaths: 'not a list', binPath: 7, pluginPathTypes: [] }));
    expect(readUiSettings(storage)).toEqual(defaultUiSettings());
  });

  test('storage that cannot be read gives the defaults', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => {} };
    expect(readUiSettings(broken)).toEqual(defaultUiSettings());
  });

  test('the reset forgets the stored value', () => {
    const storage = memoryStorage(JSON.stringify(defaultUiSettings()));
    forgetUiSettings(storage);
    expect(storage.stored()).toBeUndefined();
    expect(readUiSettings(storage)).toEqual(defaultUiSettings());
  });
});
