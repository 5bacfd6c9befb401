import { describe, expect, test } from 'vitest';
import { createVisiblePlugins, filterPlugins, licenseRank, nextSort, sortPlugins } from './pluginList.js';

function plugin(id, fields = {}) {
  return { id, name: id, manufacturer: '', format: 'VST3', enabled: true, ...fields };
}

const noFilter = { filterFormat: 'ALL', filterEnabled: null, selectedTagId: null, tagData: null, searchQuery: '' };
const ids = (list) => list.map((p) => p.id);

describe('filterPlugins', () => {
  const library = [
    plugin('a', { name: 'Pro-Q 3', manufacturer: 'FabFilter', format: 'VST3' }),
    plugin('b', { name: 'Serum', manufacturer: 'Xfer Records', format: 'AU', enabled: false }),
    plugin('c', { name: 'Kick', manufacturer: 'Sonic Academy', format: 'AAX' }),
    plugin('d', { name: 'Reverb', manufacturer: 'fabfilter', format: 'VST', enabled: false }),
  ];
  const tagData = { tags: [{ id: 't1', name: 'Mix', color: '#FFD700' }], plugin_tags: { a: ['t1'], c: ['t2', 't1'] } };

  test.each([
    ['no filter keeps every plug-in', {}, ['a', 'b', 'c', 'd']],
    ['a format', { filterFormat: 'AAX' }, ['c']],
    ['disabled only', { filterEnabled: false }, ['b', 'd']],
    ['enabled only', { filterEnabled: true }, ['a', 'c']],
    ['format and status together', { filterFormat: 'VST', filterEnabled: false }, ['d']],
    ['a tag', { selectedTagId: 't1', tagData }, ['a', 'c']],
    ['a tag before the tag data has loaded is ignored', { selectedTagId: 't1', tagData: null }, ['a', 'b', 'c', 'd']],
    ['a tag nobody has', { selectedTagId: 'zz', tagData }, []],
    ['search in capitals matches small letters in the manufacturer', { searchQuery: 'FABFILTER' }, ['a', 'd']],
    ['search matches inside the name', { searchQuery: 'eru' }, ['b']],
    ['search combines with the format', { searchQuery: 'fab', filterFormat: 'VST' }, ['d']],
    ['a search nothing contains', { searchQuery: 'zzz' }, []],
  ])('%s', (_, view, expected) => {
    expect(ids(filterPlugins(library, { ...noFilter, ...view }))).toEqual(expected);
  });

  test('a plug-in without a manufacturer is searched by its name alone', () => {
    const list = [plugin('x', { name: 'Delay', manufacturer: null })];
    expect(ids(filterPlugins(list, { ...noFilter, searchQuery: 'del' }))).toEqual(['x']);
    expect(ids(filterPlugins(list, { ...noFilter, searchQuery: 'null' }))).toEqual([]);
  });
});

describe('licenseRank', () => {
  test.each([
    ['an iLok record', { license_info: { id: 'l' } }, 3],
    ['an iLok record beside a key', { license_info: { id: 'l' }, manual_license: { type: 'serial' } }, 3],
    ['a manual iLok choice', { manual_license: { type: 'ilok' } }, 3],
    ['a key', { manual_license: { type: 'serial', serial_number: 'K' } }, 2],
    ['free', { manual_license: { type: 'none' } }, 1],
    ['an unknown manual type', { manual_license: { type: 'other' } }, 0],
    ['no licence', {}, 0],
  ])('%s', (_, fields, rank) => {
    expect(licenseRank(plugin('p', fields))).toBe(rank);
  });
});

describe('sortPlugins', () => {
  test.each([
    [
      'names ignore case',
      [plugin('1', { name: 'beta' }), plugin('2', { name: 'Alpha' }), plugin('3', { name: 'alpha' })],
      'name', 'asc', ['2', '3', '1'],
    ],
    [
      'names descending keep equal names in list order',
      [plugin('1', { name: 'b' }), plugin('2', { name: 'A' }), plugin('3', { name: 'a' })],
      'name', 'desc', ['1', '2', '3'],
    ],
    [
      'names compare by locale, not by code unit',
      [plugin('1', { name: 'Zeta' }), plugin('2', { name: 'Émile' }), plugin('3', { name: 'eagle' })],
      'name', 'asc', ['3', '2', '1'],
    ],
    [
      'names the collator finds equal keep list order, the others their place around them',
      [
        plugin('1', { name: 'coop' }),
        plugin('2', { name: 'Bass' }),
        plugin('3', { name: 'co\u00ADop' }),
        plugin('4', { name: 'bass' }),
        plugin('5', { name: 'Coop' }),
        plugin('6', { name: 'Comp' }),
        plugin('7', { name: 'co\u0001op' }),
      ],
      'name', 'asc', ['2', '4', '6', '1', '3', '5', '7'],
    ],
    [
      'publishers',
      [plugin('1', { manufacturer: 'Xfer' }), plugin('2', { manufacturer: 'arturia' }), plugin('3', { manufacturer: '' })],
      'manufacturer', 'asc', ['3', '2', '1'],
    ],
    [
      'sizes put a missing size first, like 0',
      [plugin('1', { file_size: 10 }), plugin('2', { file_size: null }), plugin('3', { file_size: 0 }), plugin('4', { file_size: 2 })],
      'file_size', 'asc', ['2', '3', '4', '1'],
    ],
    [
      'sizes descending keep the equal ones in list order',
      [plugin('1', { file_size: 10 }), plugin('2', {}), plugin('3', { file_size: 0 }), plugin('4', { file_size: 10 })],
      'file_size', 'desc', ['1', '4', '2', '3'],
    ],
    [
      'dates by their time, a missing or unreadable date as 0',
      [
        plugin('1', { modified_date: '2024-03-04 09:00' }),
        plugin('2', { modified_date: null }),
        plugin('3', { modified_date: '2023-12-31 23:59' }),
        plugin('4', { modified_date: '2024-03-04 08:59' }),
        plugin('5', { modified_date: 'yesterday' }),
      ],
      'modified_date', 'asc', ['2', '5', '3', '4', '1'],
    ],
    [
      'licences by rank, iLok records and manual iLok together',
      [
        plugin('1', { manual_license: { type: 'ilok' } }),
        plugin('2', {}),
        plugin('3', { manual_license: { type: 'serial' } }),
        plugin('4', { license_info: { id: 'x' } }),
        plugin('5', { manual_license: { type: 'none' } }),
      ],
      'license', 'desc', ['1', '4', '3', '5', '2'],
    ],
    [
      'an unknown key keeps the list order',
      [plugin('b'), plugin('a'), plugin('c')],
      'rating', 'desc', ['b', 'a', 'c'],
    ],
  ])('%s', (_, list, field, direction, expected) => {
    expect(ids(sortPlugins(list, field, direction))).toEqual(expected);
  });

  test('a large mixed list comes out as a stable sort by the collator gives it, both ways', () => {
    // Names whose code-unit order is far from the collator's (accents, capitals, marks,
    // punctuation, digits), repeated and in a scrambled order.
    const pieces = ['Zeta', 'émile', 'Eagle', 'e-agle', 'ÆON', 'aeon', 'co\u00ADop', 'Coop', '10 Band', '9 Band', '_Pad', 'ø', 'o', 'Ärger', 'arg'];
    const list = Array.from({ length: 600 }, (_, i) => plugin(`p${i}`, { name: `${pieces[(i * 7) % pieces.length]}${i % 4 ? '' : ' 2'}` }));
    const collator = new Intl.Collator();
    for (const direction of ['asc', 'desc']) {
      const sign = direction === 'asc' ? 1 : -1;
      const expected = [...list].sort((a, b) => sign * collator.compare(a.name.toLowerCase(), b.name.toLowerCase()));
      expect(ids(sortPlugins(list, 'name', direction))).toEqual(ids(expected));
    }
  });

  test('sorting leaves the given list as it was', () => {
    const list = [plugin('2', { name: 'b' }), plugin('1', { name: 'a' })];
    sortPlugins(list, 'name', 'asc');
    expect(ids(list)).toEqual(['2', '1']);
  });
});

describe('the list the page shows', () => {
  const list = Array.from({ length: 40 }, (_, i) =>
    plugin(`p${i}`, { name: ['b', 'A', 'c', 'a'][i % 4], format: ['AU', 'VST'][i % 2], file_size: i % 3, enabled: i % 5 !== 0 }),
  );

  test('is the filtered list sorted, whatever changed since the last call', () => {
    const visiblePlugins = createVisiblePlugins();
    const views = [];
    for (const sortField of ['name', 'file_size', 'license']) {
      for (const sortDirection of ['asc', 'desc']) {
        views.push({ ...noFilter, sortField, sortDirection });
        views.push({ ...noFilter, filterFormat: 'AU', filterEnabled: true, searchQuery: 'A', sortField, sortDirection });
      }
    }
    // One answer through every view in turn, and the list replaced half-way as a scan does.
    let plugins = list;
    for (const [i, view] of views.entries()) {
      if (i === views.length / 2) plugins = list.slice(10);
      expect(ids(visiblePlugins(plugins, view))).toEqual(ids(sortPlugins(filterPlugins(plugins, view), view.sortField, view.sortDirection)));
    }
  });

  test('is sorted again only when the plug-ins or the sort change', () => {
    // The date sort reads every date; the filters and the search never do.
    let dateReads = 0;
    const dated = (id, name, date) => {
      const record = plugin(id, { name });
      Object.defineProperty(record, 'modified_date', { get: () => (dateReads++, date), enumerable: true });
      return record;
    };
    const plugins = [dated('1', 'Zed', '2024-01-02 10:00'), dated('2', 'Amp', '2023-05-06 07:00'), dated('3', 'Bass', '2024-03-04 09:00')];
    const visiblePlugins = createVisiblePlugins();
    const view = { ...noFilter, sortField: 'modified_date', sortDirection: 'asc' };
    const sortsAfter = (next) => {
      dateReads = 0;
      const shown = ids(visiblePlugins(next.plugins ?? plugins, { ...view, ...next.view }));
      return { shown, sorted: dateReads > 0 };
    };

    expect(sortsAfter({})).toEqual({ shown: ['2', '1', '3'], sorted: true });
    expect(sortsAfter({ view: { searchQuery: 'a' } })).toEqual({ shown: ['2', '3'], sorted: false });
    expect(sortsAfter({ view: { searchQuery: 'am' } })).toEqual({ shown: ['2'], sorted: false });
    expect(sortsAfter({ view: { filterEnabled: false } })).toEqual({ shown: [], sorted: false });
    expect(sortsAfter({ view: { sortDirection: 'desc' } })).toEqual({ shown: ['3', '1', '2'], sorted: true });
    expect(sortsAfter({ view: { sortDirection: 'desc', searchQuery: 'b' } })).toEqual({ shown: ['3'], sorted: false });
    // The name sort reads no dates; going back to the dates after it sorts by them again.
    expect(sortsAfter({ view: { sortField: 'name' } }).shown).toEqual(['2', '3', '1']);
    expect(sortsAfter({})).toEqual({ shown: ['2', '1', '3'], sorted: true });
    expect(sortsAfter({ plugins: [...plugins] })).toEqual({ shown: ['2', '1', '3'], sorted: true });
  });
});

describe('nextSort', () => {
  test.each([
    [{ sortField: 'name', sortDirection: 'asc' }, 'name', { sortField: 'name', sortDirection: 'desc' }],
    [{ sortField: 'name', sortDirection: 'desc' }, 'name', { sortField: 'name', sortDirection: 'asc' }],
    [{ sortField: 'name', sortDirection: 'desc' }, 'file_size', { sortField: 'file_size', sortDirection: 'asc' }],
  ])('%o then %s', (current, field, expected) => {
    expect(nextSort(current, field)).toEqual(expected);
  });
});
