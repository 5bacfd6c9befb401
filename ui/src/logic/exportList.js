// The plug-in list file the page writes and the list import reads back: a header line, then one
// line per plug-in with name, format, publisher, version, authentication, licence key and tags.
import { utcDayText } from './dateText.js';

export const EXPORT_HEADER = 'Name,Type,Publisher,Version,Authentication,License Key,Tags';

function quoted(text) {
  return `"${String(text ?? '').replaceAll('"', '""')}"`;
}

// Format texts never need quotes. A version is written bare unless it holds something the reader
// would split at or trim away: such a version would shift every later cell of its line, and the
// import would then write the wrong licence data onto the plug-in.
function versionCell(version) {
  const text = String(version ?? '');
  return /[",\r\n]|^\s|\s$/.test(text) ? quoted(text) : text;
}

export function authenticationCell(plugin) {
  if (plugin.license_info) return 'iLok';
  switch (plugin.manual_license?.type) {
    case 'serial':
      return 'License Key';
    case 'none':
      return 'Free';
    default:
      return '';
  }
}

// An iLok record wins over a kept key: the key cell is then empty.
export function licenseKeyCell(plugin) {
  if (plugin.license_info) return '';
  return plugin.manual_license?.serial_number ?? '';
}

export function exportLine(plugin) {
  return [
    quoted(plugin.name),
    String(plugin.format ?? ''),
    quoted(plugin.manufacturer),
    versionCell(plugin.version),
    quoted(authenticationCell(plugin)),
    quoted(licenseKeyCell(plugin)),
    quoted((plugin.tags ?? []).join(',')),
  ].join(',');
}

export function exportText(plugins) {
  return [EXPORT_HEADER, ...plugins.map(exportLine)].join('\n');
}

export function exportFileName(now) {
  return `plugins-export-${utcDayText(now)}.csv`;
}

// What to export: the given plug-ins in their order, each as the database has it now. The list
// the page holds may carry records a toggle or a full scan answered, which have no tags and no
// licences; exporting those and importing the file again would wipe them.
export function freshRecords(plugins, stored) {
  const byId = new Map(stored.map((plugin) => [plugin.id, plugin]));
  return plugins.map((plugin) => byId.get(plugin.id) ?? plugin);
}
