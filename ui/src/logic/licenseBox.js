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
