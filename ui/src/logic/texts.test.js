// The short texts the page builds: sizes, dates, messages.
import { describe, expect, test } from 'vitest';
import { detailsSizeText } from './byteSizeText.js';
import { parseLocalDateTime, utcDayText } from './dateText.js';
import {
  binEmptiedMessage, binEmptyWarning, binItemsText, countText, duplicateFilterNote, duplicateGroupLine, duplicateSummary,
  duplicatesMovedLine, licenseMatchLine, listImportMessage, uninstallButtonText, vendorPluginsText,
} from './messages.js';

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
  [1, 'Uninstall + 1 files'],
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

// The counted texts that keep one form of their noun whatever the count, 1 included.
test.each([
  ['the bin count', binItemsText(1), '1 items'],
  ['the emptied bin', binEmptiedMessage(1), 'Successfully emptied bin. Deleted 1 items.'],
  ['the bin warning', binEmptyWarning(1, '12 B'), 'You are about to permanently delete 1 items (12 B). This action cannot be undone.'],
  ['the duplicate summary', duplicateSummary(2, 1), 'Found 2 duplicates across 1 plugin groups'],
  ['the duplicate filter note', duplicateFilterNote(1), '(filtered: 1 groups)'],
  ['a group of one', duplicateGroupLine(1, 0.8), '1 duplicates • Confidence: 80%'],
  ['a group of three', duplicateGroupLine(3, 1), '3 duplicates • Confidence: 100%'],
  ['a group without a confidence', duplicateGroupLine(2, null), '2 duplicates • Confidence: 0%'],
  ['the duplicates moved', duplicatesMovedLine(1), 'Successfully moved 1 duplicate plugins to bin'],
  ['the licence match', licenseMatchLine(1, 1), '1 out of 1 plugins were matched and labeled'],
  ['the licence match of many', licenseMatchLine(9, 12), '9 out of 12 plugins were matched and labeled'],
  ["a vendor's count", vendorPluginsText(1), '1 plugins'],
])('%s reads %s', (_, text, expected) => {
  expect(text).toBe(expected);
});
