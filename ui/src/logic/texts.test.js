// The short texts the page builds: sizes, dates, messages.
import { describe, expect, test } from 'vitest';
import { detailsSizeText } from './sizeText.js';
import { parseLocalDateTime, utcDayText } from './dateText.js';
import { countText, listImportMessage, uninstallButtonText } from './messages.js';

test.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1536, '1.5 KB'],
  [1048575, '1024.0 KB'],
  [1048576, '1.0 MB'],
  [3 * 1024 ** 3, '3072.0 MB'],
  [5368709120, '5120.0 MB'],
])('%d bytes read %s', (bytes, text) => {
  expect(detailsSizeText(bytes)).toBe(text);
});

describe('parseLocalDateTime', () => {
  test('reads the stored form as local time', () => {
    expect(parseLocalDateTime('2024-01-02 10:05')).toBe(new Date(2024, 0, 2, 10, 5).getTime());
  });
  test.each([[null], [undefined], [''], ['soon'], [42]])('%s is no date', (text) => {
    expect(parseLocalDateTime(text)).toBeNull();
  });
});

test('the export day is the UTC day', () => {
  expect(utcDayText(new Date(Date.UTC(2025, 0, 9, 23, 59)))).toBe('2025-01-09');
});

test.each([
  [3, 0, 'Successfully imported data for 3 plugins'],
  [1, 0, 'Successfully imported data for 1 plugin'],
  [0, 0, 'Successfully imported data for 0 plugins'],
  [1, 2, 'Imported data for 1 plugin, 2 plugins not found'],
  [2, 1, 'Imported data for 2 plugins, 1 plugin not found'],
])('%d imported and %d not found: %s', (imported, failed, text) => {
  expect(listImportMessage(imported, failed)).toBe(text);
});

test.each([
  [0, 'Uninstall'],
  [1, 'Uninstall + 1 file'],
  [3, 'Uninstall + 3 files'],
])('%d leftovers ticked: %s', (n, text) => {
  expect(uninstallButtonText(n)).toBe(text);
});

test.each([
  [0, 'plugin', undefined, '0 plugins'],
  [1, 'plugin', undefined, '1 plugin'],
  [2, 'plugin group', undefined, '2 plugin groups'],
  [1, 'item', undefined, '1 item'],
  [3, 'box', 'boxes', '3 boxes'],
])('%d and "%s": %s', (n, singular, plural, text) => {
  expect(countText(n, singular, plural)).toBe(text);
});
