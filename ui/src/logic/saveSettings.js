// Sending the settings dialog's working copy to the back end. The order matters: the bin is
// moved before its new folder is stored, so a failed move leaves the stored folder naming the
// place where the bin's entries still are. Each call is waited for; the first failure ends the
// save with its error text, and the calls before it stay done.

export function binMoveNeeded(working, saved) {
  return working.binPath !== saved.binPath;
}

export async function saveBackEndSettings(working, callCommand) {
  await callCommand('save_bin_path_setting', { binPath: working.binPath });
  await callCommand('save_custom_folders_setting', { customFolders: working.customFolders ?? [] });
  await callCommand('save_plugin_paths_setting', { pluginPaths: working.pluginPaths ?? [] });
  await callCommand('save_plugin_path_types_setting', { pluginPathTypes: working.pluginPathTypes ?? {} });
}

export async function moveBinThenSave(working, callCommand) {
  const moved = await callCommand('move_bin_command', { newPath: working.binPath });
  console.log('[DEBUG] Bin move:', moved);
  await saveBackEndSettings(working, callCommand);
}
