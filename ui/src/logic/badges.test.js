import { describe, expect, test } from 'vitest';
import {
  architectureChip, filterChipLabel, leftoverTypeLabel, licenseBadges, listTileColor, resultBannerTone, sortLabel,
} from './badges.js';

describe('licenseBadges', () => {
  test.each([
    ['no licence', {}, []],
    ['an iLok record', { license_info: { id: 'x' } }, ['iLok']],
    ['an iLok record and a key show both', { license_info: { id: 'x' }, manual_license: { type: 'serial' } }, ['iLok', 'License Key']],
    ['a key', { manual_license: { type: 'serial', serial_number: 'K' } }, ['License Key']],
    ['free', { manual_license: { type: 'none' } }, ['Free']],
    ['a manual iLok choice shows none', { manual_license: { type: 'ilok' } }, []],
  ])('%s', (_, plugin, labels) => {
    expect(licenseBadges(plugin).map((b) => b.label)).toEqual(labels);
  });
});

test.each([
  ['AppleSilicon', 'Apple Silicon'],
  ['Universal', 'Universal'],
  ['Intel', 'Intel (Rosetta)'],
  ['Unknown', 'Unknown'],
  ['PowerPC', 'Unknown'],
])('architecture %s reads %s', (architecture, text) => {
  expect(architectureChip(architecture).text).toBe(text);
});

test.each([
  ['app_support', 'Application Support'],
  ['preferences', 'Preferences'],
  ['caches', 'Caches'],
  ['logs', 'Logs'],
  ['containers', 'containers'],
])('leftover type %s reads %s', (type, label) => {
  expect(leftoverTypeLabel(type)).toBe(label);
});

test.each([
  ['ALL', null, 'All Plugins'],
  ['ALL', undefined, 'All Plugins'],
  ['AAX', null, 'AAX'],
  ['VST3', false, 'Disabled'],
  ['AU', true, 'Enabled'],
])('format %s with status %s: the chip reads %s', (format, status, label) => {
  expect(filterChipLabel(format, status)).toBe(label);
});

test.each([
  ['name', 'Name'],
  ['manufacturer', 'Publisher'],
  ['modified_date', 'Date Added'],
  ['file_size', 'Size'],
  ['license', 'License'],
  ['anything', 'License'],
])('sort key %s is labelled %s', (field, label) => {
  expect(sortLabel(field)).toBe(label);
});

test.each([
  ['Found 2 new plugins and removed 1 plugins', 'green'],
  ['Removed 3 plugins from list', 'red'],
  ['No changes found - your plugin list is up to date', 'yellow'],
  ['No new plugins', 'yellow'],
  ['Using cached data', 'green'],
])('the result banner for "%s" is %s', (text, tone) => {
  expect(resultBannerTone(text)).toBe(tone);
});

test.each([
  ['AU', 'rgb(147, 51, 234)'],
  ['VST', 'rgb(249, 115, 22)'],
  ['VST3', 'rgb(13, 148, 136)'],
  ['AAX', 'rgb(107, 114, 128)'],
])('a %s row tile is %s', (format, colour) => {
  expect(listTileColor(format)).toBe(colour);
});
