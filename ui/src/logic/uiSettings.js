// The page's own settings, kept in the web view's local storage under one key. The back end
// keeps its copy of the folders and the bin in its database; the two meet only when the user
// saves the settings dialog.

export const UI_SETTINGS_KEY = 'vosterly-settings';

// The eight standard plug-in folders with their types, system-wide first. "~" stands for the
// home folder; the back end expands it, the page never does.
export const STANDARD_PLUGIN_FOLDERS = [
  ['/Library/Audio/Plug-Ins/Components', 'component'],
  ['/Library/Audio/Plug-Ins/VST', 'vst'],
  ['/Library/Audio/Plug-Ins/VST3', 'vst3'],
  ['/Library/Application Support/Avid/Audio/Plug-Ins', 'aax'],
  ['~/Library/Audio/Plug-Ins/Components', 'component'],
  ['~/Library/Audio/Plug-Ins/VST', 'vst'],
  ['~/Library/Audio/Plug-Ins/VST3', 'vst3'],
  ['~/Library/Application Support/Avid/Audio/Plug-Ins', 'aax'],
];

const STANDARD_FOLDER_SET = new Set(STANDARD_PLUGIN_FOLDERS.map(([folder]) => folder));
const AVID_FOLDERS = [
  '/Library/Application Support/Avid/Audio/Plug-Ins',
  '~/Library/Application Support/Avid/Audio/Plug-Ins',
];
// Switches of earlier versions that the page no longer has.
const RETIRED_FIELDS = ['confirmBeforeDisable', 'confirmBeforeDelete', 'autoScanOnStartup', 'showDisabledPlugins'];

export function defaultPluginPathTypes() {
  return Object.fromEntries(STANDARD_PLUGIN_FOLDERS);
}

export function defaultUiSettings() {
  return {
    pluginPaths: STANDARD_PLUGIN_FOLDERS.map(([folder]) => folder),
    pluginPathTypes: defaultPluginPathTypes(),
    customFolders: [],
    exportPath: '~/Downloads',
    binPath: '~/Documents/vosterly.bin',
  };
}

export function isStandardFolder(folder) {
  return STANDARD_FOLDER_SET.has(folder);
}

const isTextList = (value) => Array.isArray(value) && value.every((entry) => typeof entry === 'string');
const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function readStoredObject(storage) {
  let text = null;
  try {
    text = storage?.getItem(UI_SETTINGS_KEY) ?? null;
  } catch (error) {
    console.error('Failed to read settings:', error);
    return null;
  }
  if (text === null) return null;
  try {
    const value = JSON.parse(text);
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

// Reads the stored settings and brings a value written by an earlier version up to date. An
// absent or unreadable value gives the defaults and writes nothing; a value with a folder list
// is written back in its migrated form.
export function readUiSettings(storage) {
  const stored = readStoredObject(storage);
  if (!stored) return defaultUiSettings();

  const settings = { ...stored };
  for (const field of RETIRED_FIELDS) delete settings[field];
  // A field of the wrong type is as good as absent: the dialog could not show it.
  for (const field of ['pluginPaths', 'customFolders']) {
    if (field in settings && !isTextList(settings[field])) delete settings[field];
  }
  if ('pluginPathTypes' in settings && !isPlainObject(settings.pluginPathTypes)) delete settings.pluginPathTypes;
  for (const field of ['exportPath', 'binPath']) {
    if (field in settings && typeof settings[field] !== 'string') delete settings[field];
  }

  const hasPaths = Array.isArray(settings.pluginPaths);
  if (hasPaths) {
    let paths = [...settings.pluginPaths];
    // Versions before AAX support listed no Avid folder at all.
    if (!paths.some((folder) => folder.includes('Avid') || folder.includes('AAX'))) {
      for (const folder of AVID_FOLDERS) if (!paths.includes(folder)) paths.push(folder);
    }
    // Versions before custom folders kept every folder in one list.
    if (!('customFolders' in settings)) {
      settings.customFolders = paths.filter((folder) => !isStandardFolder(folder));
      paths = paths.filter(isStandardFolder);
    }
    settings.pluginPaths = [...new Set(paths)];
  }
  settings.customFolders ??= [];
  settings.pluginPathTypes ??= defaultPluginPathTypes();

  if (hasPaths) storeUiSettings(storage, settings);

  // The page itself always stores all five fields; fill what an odd value lacks.
  const defaults = defaultUiSettings();
  return {
    ...settings,
    pluginPaths: settings.pluginPaths ?? defaults.pluginPaths,
    exportPath: settings.exportPath ?? defaults.exportPath,
    binPath: settings.binPath ?? defaults.binPath,
  };
}

export function storeUiSettings(storage, settings) {
  try {
    storage?.setItem(UI_SETTINGS_KEY, JSON.stringify(settings));
  } catch (error) {
    console.error('Failed to store settings:', error);
  }
}

export function forgetUiSettings(storage) {
  try {
    storage?.removeItem(UI_SETTINGS_KEY);
  } catch (error) {
    console.error('Failed to remove settings:', error);
  }
}
