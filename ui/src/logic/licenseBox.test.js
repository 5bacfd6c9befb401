import { describe, expect, test } from 'vitest';
import { initialLicenseType, licenseSwitchLosses, licenseSwitchQuestion, manualIlokLicense, storedKey } from './licenseBox.js';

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

describe('a switch of the licence kind', () => {
  const imported = { id: 'L-1', publisher: 'Acme' };
  const keyed = { manual_license: { type: 'serial', serial_number: 'K-1' } };
  test.each([
    ['a stored key goes with Free', keyed, 'serial', 'none', ['key']],
    ['a stored key goes with iLok', keyed, 'serial', 'ilok', ['key']],
    ['Free over an empty key loses nothing', { manual_license: { type: 'serial', serial_number: '' } }, 'serial', 'none', []],
    ['an iLok record goes with Free', { license_info: imported }, 'ilok', 'none', ['ilok']],
    ['an iLok record goes with License Key, the key underneath stays', { license_info: imported, ...keyed }, 'ilok', 'serial', ['ilok']],
    ['both go with Free', { license_info: imported, ...keyed }, 'ilok', 'none', ['key', 'ilok']],
    ['nothing stored, nothing lost', { license_info: null, manual_license: null }, '', 'ilok', []],
    ['Free to License Key loses nothing', { manual_license: { type: 'none', serial_number: null } }, 'none', 'serial', []],
  ])('%s', (_, plugin, previous, next, losses) => {
    expect(licenseSwitchLosses(plugin, previous, next)).toEqual(losses);
  });

  test('the question names what goes', () => {
    const plugin = { name: 'Reverb Hall', license_info: imported, ...keyed };
    expect(licenseSwitchQuestion(plugin, 'none', ['key', 'ilok'])).toBe(
      'Switching Reverb Hall to Free will remove:\n• the license key saved for it\n• its iLok license record from Acme, as the iLok import stored it\n\nThis cannot be undone.',
    );
    expect(licenseSwitchQuestion({ name: 'X', license_info: { id: 'manual-x' } }, 'serial', ['ilok'])).toContain('• its iLok record, chosen by hand');
  });
});
