// Small texts and colours that depend on one value of a record.

// The licence pills of a list row. An iLok record and a kept key can show together; a manual
// licence of type "ilok" shows none, since only a stored iLok record is proof of one.
export function licenseBadges(plugin) {
  const badges = [];
  if (plugin.license_info) badges.push({ kind: 'ilok', label: 'iLok' });
  const manualType = plugin.manual_license?.type;
  if (manualType === 'serial') badges.push({ kind: 'serial', label: 'License Key' });
  if (manualType === 'none') badges.push({ kind: 'free', label: 'Free' });
  return badges;
}

const ARCHITECTURE_CHIPS = {
  AppleSilicon: { text: 'Apple Silicon', tone: 'green' },
  Universal: { text: 'Universal', tone: 'blue' },
  Intel: { text: 'Intel (Rosetta)', tone: 'orange' },
};

export function architectureChip(architecture) {
  return ARCHITECTURE_CHIPS[architecture] ?? { text: 'Unknown', tone: 'grey' };
}

const LEFTOVER_LABELS = {
  app_support: 'Application Support',
  preferences: 'Preferences',
  caches: 'Caches',
  logs: 'Logs',
};

export function leftoverTypeLabel(type) {
  return LEFTOVER_LABELS[type] ?? type;
}

// The toolbar's chip names the sidebar's filter: a status filter wins over the format filter.
// A tag filter shows on the tag button, not here.
export function filterChipLabel(filterFormat, filterEnabled) {
  if (filterEnabled === true) return 'Enabled';
  if (filterEnabled === false) return 'Disabled';
  return filterFormat === 'ALL' ? 'All Plugins' : filterFormat;
}

export const SORT_ENTRIES = [
  { field: 'name', label: 'Name' },
  { field: 'manufacturer', label: 'Publisher' },
  { field: 'modified_date', label: 'Date Added' },
  { field: 'file_size', label: 'Size' },
  { field: 'license', label: 'License' },
];

export function sortLabel(field) {
  return SORT_ENTRIES.find((entry) => entry.field === field)?.label ?? 'License';
}

// The result banner's colour follows what its text reports.
export function resultBannerTone(text) {
  if (text.includes('Removed')) return 'red';
  if (text.includes('No changes') || text.includes('No new')) return 'yellow';
  return 'green';
}

// The colour of a format's tile in a list row; the details panel draws VST3 in cyan instead.
export function listTileColor(format) {
  switch (format) {
    case 'AU':
      return 'rgb(147, 51, 234)';
    case 'VST':
      return 'rgb(249, 115, 22)';
    case 'VST3':
      return 'rgb(13, 148, 136)';
    default:
      return 'rgb(107, 114, 128)';
  }
}

export const TAG_PALETTE = [
  '#FFD700', '#E74C3C', '#9B59B6', '#3498DB', '#2ECC71',
  '#F39C12', '#1ABC9C', '#E91E63', '#607D8B', '#795548',
];
