import { describe, expect, test } from 'vitest';
import {
  duplicateSizeText,
  groupSizeText,
  initialMarks,
  keepIdsOf,
  nextSort,
  quickCleanupEntries,
  quickCleanupQuestion,
  searchMessage,
  shownGroups,
  toggleMark,
} from './duplicateReport.js';

const member = (id, format, fields = {}) => ({ id, name: id, version: '1.0', format, path: `/p/${id}`, file_size: null, modified_date: null, ...fields });
const group = (plugin_name, confidence, duplicates) => ({ plugin_name, manufacturer: 'M', confidence, bundle_id: null, duplicates });

describe('sizes', () => {
  test.each([
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1500000, '1.43 MB'],
    [5 * 1024 ** 3, '5 GB'],
    [2048 * 1024 ** 3, '2048 GB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(duplicateSizeText(bytes)).toBe(text);
  });

  test.each([
    [[member('a', 'AU'), member('b', 'VST3')], 'Unknown size'],
    [[member('a', 'AU', { file_size: 0 }), member('b', 'VST3', { file_size: 0 })], 'Unknown size'],
    [[member('a', 'AU', { file_size: 1024 }), member('b', 'VST3', { file_size: 512 })], '1.5 KB'],
  ])('a group of %j shows %s', (members, text) => {
    expect(groupSizeText(group('G', 1, members))).toBe(text);
  });
});

describe('the marks after a search', () => {
  test('the newest member is kept and the others marked, a missing date counting as oldest', () => {
    const report = {
      groups: [group('G', 1, [
        member('a', 'AU', { modified_date: '2024-01-02 10:00' }),
        member('b', 'VST', { modified_date: '2024-03-04 09:00' }),
        member('c', 'VST3'),
      ])],
    };
    expect(initialMarks(report)).toEqual({ 0: ['a', 'c'] });
  });

  test('of two equally new members the later one is kept', () => {
    const report = {
      groups: [group('G', 1, [
        member('a', 'AU', { modified_date: '2024-03-04 09:00' }),
        member('b', 'VST', { modified_date: '2024-03-04 09:00' }),
        member('c', 'VST3', { modified_date: '2023-12-31 23:59' }),
      ])],
    };
    expect(initialMarks(report)).toEqual({ 0: ['a', 'c'] });
  });

  test('members without dates keep the last one', () => {
    expect(initialMarks({ groups: [group('G', 1, [member('a', 'AU'), member('b', 'VST3')])] })).toEqual({ 0: ['a'] });
  });

  test('marking keeps the order of marking; unmarking takes one out', () => {
    let marks = { 0: ['a'] };
    marks = toggleMark(marks, 0, 'c');
    marks = toggleMark(marks, 0, 'b');
    expect(marks[0]).toEqual(['a', 'c', 'b']);
    expect(toggleMark(marks, 0, 'a')[0]).toEqual(['c', 'b']);
    expect(toggleMark(marks, 1, 'x')).toEqual({ 0: ['a', 'c', 'b'], 1: ['x'] });
  });

  test('the members kept are the unmarked ones, in member order', () => {
    const g = group('G', 1, [member('a', 'AU'), member('b', 'VST'), member('c', 'VST3')]);
    expect(keepIdsOf(g, ['c', 'a'])).toEqual(['b']);
    expect(keepIdsOf(g, [])).toEqual(['a', 'b', 'c']);
  });
});

describe('the groups shown', () => {
  const report = {
    groups: [
      group('Delay', 0.8, [member('d1', 'AU'), member('d2', 'VST3')]),
      group('Chorus', 1, [member('c1', 'AU'), member('c2', 'VST'), member('c3', 'VST3')]),
      group('Echo', 1, [member('e1', 'AAX'), member('e2', 'VST3')]),
      group('Delay', 0.8, [member('x1', 'VST'), member('x2', 'AU')]),
    ],
  };
  const order = (options) => shownGroups(report, options).map(({ index }) => index);

  test.each([
    ['name ascending', { sortKey: 'name', direction: 'asc' }, [1, 0, 3, 2]],
    ['name descending, equal names in report order', { sortKey: 'name', direction: 'desc' }, [2, 0, 3, 1]],
    ['confidence descending, ties in report order', { sortKey: 'confidence', direction: 'desc' }, [1, 2, 0, 3]],
    ['confidence ascending, ties in report order', { sortKey: 'confidence', direction: 'asc' }, [0, 3, 1, 2]],
    ['count descending puts the biggest group first', { sortKey: 'count', direction: 'desc' }, [1, 0, 2, 3]],
    ['count ascending', { sortKey: 'count', direction: 'asc' }, [0, 2, 3, 1]],
    ['an AAX filter keeps groups with an AAX member', { formats: ['AAX'], sortKey: 'name' }, [2]],
    ['a filter of two formats keeps groups with either', { formats: ['VST', 'AAX'], sortKey: 'name' }, [1, 3, 2]],
  ])('%s', (_, options, indexes) => {
    expect(order(options)).toEqual(indexes);
  });

  test('the position in the report goes with each group', () => {
    const [first] = shownGroups(report, { formats: ['AAX'] });
    expect(first.group).toBe(report.groups[2]);
  });

  test.each([
    [{ sortKey: 'name', direction: 'asc' }, 'name', { sortKey: 'name', direction: 'desc' }],
    [{ sortKey: 'count', direction: 'desc' }, 'count', { sortKey: 'count', direction: 'asc' }],
    [{ sortKey: 'name', direction: 'asc' }, 'count', { sortKey: 'count', direction: 'desc' }],
    [{ sortKey: 'name', direction: 'asc' }, 'confidence', { sortKey: 'confidence', direction: 'desc' }],
    [{ sortKey: 'count', direction: 'asc' }, 'name', { sortKey: 'name', direction: 'asc' }],
  ])('from %j a click on %s gives %j', (from, clicked, to) => {
    expect(nextSort(from, clicked)).toEqual(to);
  });
});

describe('quick cleanup', () => {
  const report = {
    groups: [
      group('Synth', 1, [member('Synth', 'AU'), member('Synth', 'VST3')]),
      group('Verb', 0.8, [member('Verb', 'AAX'), member('Verb', 'VST3')]),
    ],
  };

  test.each([
    ['VST3', ['Synth (AU)', 'Verb (AAX)']],
    ['vst3', ['Synth (AU)', 'Verb (AAX)']],
    ['AU', ['Synth (VST3)', 'Verb (AAX)', 'Verb (VST3)']],
  ])('keeping %s moves %j', (format, entries) => {
    expect(quickCleanupEntries(report, format)).toEqual(entries);
  });

  test('nothing to move when every member is in the preferred format', () => {
    expect(quickCleanupEntries({ groups: [group('A', 1, [member('a', 'VST3'), member('b', 'VST3')])] }, 'VST3')).toEqual([]);
  });

  test('the question lists ten entries and counts the rest', () => {
    const entries = Array.from({ length: 14 }, (_, i) => `P${i} (AU)`);
    const lines = quickCleanupQuestion(entries, 'VST3').split('\n');
    expect(lines).toEqual([
      '⚠️ MOVE DUPLICATES TO BIN - CONFIRMATION REQUIRED',
      '',
      'You are about to move 14 duplicate plugin(s) to the Vosterly bin and keep only VST3 formats.',
      '',
      'Plugins to be moved:',
      ...entries.slice(0, 10),
      '... and 4 more',
      '',
      'This action will move these plugins to the bin for safekeeping. You can restore them or empty the bin later in Settings.',
      '',
      'Click OK to proceed or Cancel to abort.',
    ]);
  });

  test('ten entries or fewer need no count of the rest', () => {
    const question = quickCleanupQuestion(Array.from({ length: 10 }, (_, i) => `P${i} (AU)`), 'VST3');
    expect(question).not.toContain('more');
    expect(question).toContain('P9 (AU)\n\nThis action');
  });
});

describe('the search ticker', () => {
  test.each([
    [0, 'Scanning plugin directories...'],
    [19, 'Scanning plugin directories...'],
    [20, 'Analyzing plugin files...'],
    [40, 'Comparing plugin metadata...'],
    [60, 'Identifying duplicates...'],
    [80, 'Almost done...'],
    [250, 'Almost done...'],
  ])('tick %s says %s', (tick, message) => {
    expect(searchMessage(tick)).toBe(message);
  });
});
