// Edits the settings dialog makes to its working copy. Each takes the copy and answers a new
// one, so the dialog can hold it in state and a cancel can simply drop it.

export const FOLDER_TYPES = ['component', 'vst', 'vst3', 'aax'];

// The folders of one type, in the order of the folder list; a folder without a type is in
// no box.
export function foldersOfType(settings, type) {
  const types = settings.pluginPathTypes ?? {};
  return (settings.pluginPaths ?? []).filter((folder) => types[folder] === type);
}

export function isUserFolder(folder) {
  return folder.startsWith('~');
}

// The chosen folder takes the old one's place in the list and takes over its type.
export function replacePluginFolder(settings, oldFolder, chosenFolder) {
  const pluginPaths = (settings.pluginPaths ?? []).map((folder) => (folder === oldFolder ? chosenFolder : folder));
  const pluginPathTypes = { ...(settings.pluginPathTypes ?? {}) };
  if (Object.hasOwn(pluginPathTypes, oldFolder)) {
    const type = pluginPathTypes[oldFolder];
    delete pluginPathTypes[oldFolder];
    pluginPathTypes[chosenFolder] = type;
  }
  return { ...settings, pluginPaths, pluginPathTypes };
}

// Answers the new copy, or null when the folder is listed already (nothing changes then).
export function addCustomFolder(settings, folder) {
  const customFolders = settings.customFolders ?? [];
  if (customFolders.includes(folder)) return null;
  return { ...settings, customFolders: [...customFolders, folder] };
}

export function removeCustomFolder(settings, folder) {
  return { ...settings, customFolders: (settings.customFolders ?? []).filter((entry) => entry !== folder) };
}

// The bin is a folder of its own inside the folder the user picks.
export function binPathInFolder(folder) {
  return folder.endsWith('/') ? `${folder}vosterly.bin` : `${folder}/vosterly.bin`;
}
