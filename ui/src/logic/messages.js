// Texts the page builds from numbers and names.

// A number with its noun in agreement: "1 plugin", "2 plugins", "0 plugins". Only the texts that
// agree with their number use it; the others below write their noun in one form for every count
// ("1 items", "1 plugin groups", "plugin(s)"): the program's long-standing wording.
export function countText(n, singular, plural = `${singular}s`) {
  return `${n} ${n === 1 ? singular : plural}`;
}

export function listImportMessage(imported, failed) {
  if (failed === 0) return `Successfully imported data for ${countText(imported, 'plugin')}`;
  return `Imported data for ${countText(imported, 'plugin')}, ${countText(failed, 'plugin')} not found`;
}

// The bin's figures in the settings dialog, and what emptying it reports.
export const binItemsText = (count) => `${count} items`;
export const binEmptiedMessage = (deleted) => `Successfully emptied bin. Deleted ${deleted} items.`;
export const binEmptyWarning = (count, size) => `You are about to permanently delete ${count} items (${size}). This action cannot be undone.`;

// The duplicate finder's summary line, its filter note and a group's count line.
export const duplicateSummary = (duplicates, groups) => `Found ${duplicates} duplicates across ${groups} plugin groups`;
export const duplicateFilterNote = (shownGroups) => `(filtered: ${shownGroups} groups)`;
export const duplicateGroupLine = (members, confidence) => `${members} duplicates • Confidence: ${Math.round((Number(confidence) || 0) * 100)}%`;
export const duplicatesMovedLine = (moved) => `Successfully moved ${moved} duplicate plugins to bin`;

// The licence import's result line.
export const licenseMatchLine = (matched, total) => `${matched} out of ${total} plugins were matched and labeled`;

// A vendor's plug-in count under disk usage.
export const vendorPluginsText = (count) => `${count} plugins`;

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
  return selectedLeftovers > 0 ? `Uninstall + ${selectedLeftovers} files` : 'Uninstall';
}
