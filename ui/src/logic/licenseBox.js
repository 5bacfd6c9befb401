// The licence box's starting state and the record it stores when the user picks "iLok" by hand.

export const LICENSE_TYPES = [
  { type: 'ilok', label: 'iLok' },
  { type: 'serial', label: 'License Key' },
  { type: 'none', label: 'Free' },
];

// A stored iLok record wins over a manual licence; with neither nothing is chosen.
export function initialLicenseType(plugin) {
  if (plugin.license_info) return 'ilok';
  return plugin.manual_license?.type ?? '';
}

export function storedKey(plugin) {
  return plugin.manual_license?.serial_number ?? '';
}

export function manualIlokLicense(plugin, now) {
  return {
    id: `manual-${plugin.id}`,
    name: plugin.name,
    publisher: plugin.manufacturer,
    license_type: 'Manual',
    deposit_date: now.toISOString(),
    activation_location: 'Manual',
    user_name: 'Manual',
    product_id: '',
  };
}

// What switching the licence kind from `previous` to `next` throws away of what is stored: the
// saved key goes with every kind but "License Key", and an iLok record with every kind but
// "iLok" (choosing "iLok" again over a record puts the hand-made placeholder in its place).
export function licenseSwitchLosses(plugin, previous, next) {
  const losses = [];
  if (next !== 'serial' && storedKey(plugin) !== '') losses.push('key');
  if (plugin.license_info && (next === 'ilok' ? previous !== 'ilok' : previous === 'ilok')) losses.push('ilok');
  return losses;
}

// The question asked before such a switch, naming what goes.
export function licenseSwitchQuestion(plugin, next, losses) {
  const label = LICENSE_TYPES.find((entry) => entry.type === next)?.label ?? next;
  const record = plugin.license_info;
  const lines = [`Switching ${plugin.name} to ${label} will remove:`];
  if (losses.includes('key')) lines.push('• the license key saved for it');
  if (losses.includes('ilok')) {
    const byHand = String(record?.id ?? '').startsWith('manual-');
    lines.push(byHand ? '• its iLok record, chosen by hand' : `• its iLok license record${record?.publisher ? ` from ${record.publisher}` : ''}, as the iLok import stored it`);
  }
  lines.push('', 'This cannot be undone.');
  return lines.join('\n');
}
