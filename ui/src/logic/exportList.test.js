import { describe, expect, test } from 'vitest';
import { EXPORT_HEADER, exportFileName, exportLine, exportText, freshRecords } from './exportList.js';

function plugin(fields = {}) {
  return {
    id: 'p1', name: 'Pro-Q 3', format: 'VST3', manufacturer: 'FabFilter', version: '3.21',
    tags: [], license_info: null, manual_license: null, ...fields,
  };
}

const ilok = { id: 'L', name: 'n', publisher: 'p', license_type: 't', deposit_date: 'd',
  activation_location: 'a', user_name: 'u', product_id: 'x' };

describe('exportLine', () => {
  test.each([
    ['no licence, no tags', {}, '"Pro-Q 3",VST3,"FabFilter",3.21,"","",""'],
    ['a key', { manual_license: { type: 'serial', serial_number: 'AB-12' } }, '"Pro-Q 3",VST3,"FabFilter",3.21,"License Key","AB-12",""'],
    ['free', { manual_license: { type: 'none', serial_number: null } }, '"Pro-Q 3",VST3,"FabFilter",3.21,"Free","",""'],
    ['an iLok record beside a key writes iLok and no key',
      { license_info: ilok, manual_license: { type: 'serial', serial_number: 'AB-12' } },
      '"Pro-Q 3",VST3,"FabFilter",3.21,"iLok","",""'],
    ['a manual iLok choice writes no authentication but its key',
      { manual_license: { type: 'ilok', serial_number: 'K' } }, '"Pro-Q 3",VST3,"FabFilter",3.21,"","K",""'],
    ['tags joined by a comma without blanks', { tags: ['Mix', 'Bus Comp'] }, '"Pro-Q 3",VST3,"FabFilter",3.21,"","","Mix,Bus Comp"'],
    ['quotes and commas in the name and publisher', { name: 'Say "Hi", Bob', manufacturer: 'A, B' },
      '"Say ""Hi"", Bob",VST3,"A, B",3.21,"","",""'],
    ['a version with a comma is quoted so the cells stay in place', { version: '1,2' }, '"Pro-Q 3",VST3,"FabFilter","1,2","","",""'],
    ['an empty manufacturer', { manufacturer: '' }, '"Pro-Q 3",VST3,"",3.21,"","",""'],
  ])('%s', (_, fields, line) => {
    expect(exportLine(plugin(fields))).toBe(line);
  });
});

describe('exportText', () => {
  test('an empty list is the header line alone', () => {
    expect(exportText([])).toBe(EXPORT_HEADER);
    expect(EXPORT_HEADER).toBe('Name,Type,Publisher,Version,Authentication,License Key,Tags');
  });

  test('lines are joined by line feeds with none after the last', () => {
    const text = exportText([plugin(), plugin({ name: 'Saturn 2' })]);
    expect(text.split('\n')).toHaveLength(3);
    expect(text.endsWith('\n')).toBe(false);
    expect(text.split('\n')[2]).toMatch(/^"Saturn 2",/);
  });
});

test.each([
  [new Date('2024-03-05T23:30:00Z'), 'plugins-export-2024-03-05.csv'],
  [new Date('2024-12-31T00:00:00Z'), 'plugins-export-2024-12-31.csv'],
])('the file of %s is named by its day in UTC', (date, name) => {
  expect(exportFileName(date)).toBe(name);
});

describe('freshRecords', () => {
  const toggled = plugin({ id: 'a', tags: [], license_info: null });
  const stored = [
    plugin({ id: 'b', tags: ['Keep'] }),
    plugin({ id: 'a', tags: ['Mix'], license_info: ilok }),
  ];

  test('records come from the database, in the order given', () => {
    const records = freshRecords([toggled, plugin({ id: 'b' })], stored);
    expect(records.map((p) => [p.id, p.tags])).toEqual([['a', ['Mix']], ['b', ['Keep']]]);
    expect(exportLine(records[0])).toContain('"iLok","","Mix"');
  });

  test('a plug-in the database no longer lists is exported as the page has it', () => {
    const gone = plugin({ id: 'gone', tags: ['Old'] });
    expect(freshRecords([gone], stored)).toEqual([gone]);
  });
});
