import { expect, test } from 'vitest';
import { initialLicenseType, manualIlokLicense, storedKey } from './licenseBox.js';

test.each([
  ['both records: iLok wins', { license_info: { id: 'x' }, manual_license: { type: 'serial', serial_number: 'K' } }, 'ilok', 'K'],
  ['a key', { manual_license: { type: 'serial', serial_number: 'K' } }, 'serial', 'K'],
  ['free', { manual_license: { type: 'none', serial_number: null } }, 'none', ''],
  ['neither', { license_info: null, manual_license: null }, '', ''],
])('%s', (_, plugin, type, key) => {
  expect(initialLicenseType(plugin)).toBe(type);
  expect(storedKey(plugin)).toBe(key);
});

test('a hand-picked iLok licence is a placeholder record of the plug-in', () => {
  const plugin = { id: 'abc', name: 'Pro-Q 3', manufacturer: 'FabFilter' };
  expect(manualIlokLicense(plugin, new Date(Date.UTC(2024, 4, 6, 7, 8, 9, 10)))).toEqual({
    id: 'manual-abc',
    name: 'Pro-Q 3',
    publisher: 'FabFilter',
    license_type: 'Manual',
    deposit_date: '2024-05-06T07:08:09.010Z',
    activation_location: 'Manual',
    user_name: 'Manual',
    product_id: '',
  });
});
