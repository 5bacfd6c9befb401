// Texts the page builds from numbers and names.

// A number with its noun in agreement: "1 plugin", "2 plugins", "0 plugins". The page's one way
// of writing a count; only the fixed texts that say "plugin(s)" or "file(s)" keep their form.
export function countText(n, singular, plural = `${singular}s`) {
  return `${n} ${n === 1 ? singular : plural}`;
}

export function listImportMessage(imported, failed) {
  if (failed === 0) return `Successfully imported data for ${countText(imported, 'plugin')}`;
  return `Imported data for ${countText(imported, 'plugin')}, ${countText(failed, 'plugin')} not found`;
}

export function bulkDisableMessage(count) {
  return [
    `Are you sure you want to disable ${count} plugin(s)?`,
    '',
    'This will:',
    "• Rename the plugin files by adding '.disabled' suffix",
    '• Plugins will no longer be available in your DAW',
    '• No files will be deleted - plugins can be re-enabled later',
    '• Your DAW may need to be restarted to see the changes',
  ].join('\n');
}

export function disableMessage(name) {
  return [
    `Are you sure you want to disable ${name}?`,
    '',
    'This will:',
    "• Rename the plugin file by adding '.disabled' suffix",
    '• Plugin will no longer be available in your DAW',
    '• No files will be deleted - plugin can be re-enabled later',
    '• Your DAW may need to be restarted to see the changes',
  ].join('\n');
}

export function bulkDeleteQuestion(count) {
  return `Are you sure you want to delete ${count} plugin(s)? This cannot be undone.`;
}

// The uninstall dialog's red button names how many leftover files go with the plug-in.
export function uninstallButtonText(selectedLeftovers) {
  return selectedLeftovers > 0 ? `Uninstall + ${countText(selectedLeftovers, 'file')}` : 'Uninstall';
}

// The update a banner's timed clearing makes: empty while it still shows `text`, else the
// newer message it shows by then, untouched.
export function clearedIfStill(text) {
  return (current) => (current === text ? null : current);
}
