import { describe, expect, test } from 'vitest';
import { canUndo, checkedPlugins, checkedState, countPlugins, listedOnly, toggledSet } from './pluginCounts.js';

const library = [
  { id: 'a', format: 'AU', enabled: true },
  { id: 'b', format: 'VST', enabled: false },
  { id: 'c', format: 'VST3', enabled: true },
  { id: 'd', format: 'VST3', enabled: false },
  { id: 'e', format: 'AAX', enabled: true },
];

test('counts cover the whole list by format and by status', () => {
  expect(countPlugins(library)).toEqual({ all: 5, au: 1, vst: 1, vst3: 2, aax: 1, enabled: 3, disabled: 2 });
  expect(countPlugins([])).toEqual({ all: 0, au: 0, vst: 0, vst3: 0, aax: 0, enabled: 0, disabled: 0 });
});

describe('checkedState', () => {
  test.each([
    ['nothing checked', [], { allEnabled: false, allDisabled: false, mixed: false }],
    ['only enabled', ['a', 'c'], { allEnabled: true, allDisabled: false, mixed: false }],
    ['only disabled', ['b', 'd'], { allEnabled: false, allDisabled: true, mixed: false }],
    ['one of each', ['a', 'b'], { allEnabled: false, allDisabled: false, mixed: true }],
    ['ids no longer listed count for nothing', ['gone', 'b'], { allEnabled: false, allDisabled: true, mixed: false }],
    ['only ids no longer listed', ['gone'], { allEnabled: false, allDisabled: false, mixed: false }],
  ])('%s', (_, checked, state) => {
    expect(checkedState(library, new Set(checked))).toEqual(state);
  });
});

test.each([
  ['no log loaded', null, false],
  ['an empty log', { entries: [] }, false],
  ['a newest entry that can be undone', { entries: [{ can_undo: true }, { can_undo: false }] }, true],
  ['a newest entry that cannot', { entries: [{ can_undo: false }, { can_undo: true }] }, false],
])('undo with %s: %s', (_, log, expected) => {
  expect(canUndo(log)).toBe(expected);
});

test('toggling ids keeps the order of ticking and leaves the old set alone', () => {
  const first = toggledSet(new Set(), 'b');
  const second = toggledSet(first, 'a');
  expect([...second]).toEqual(['b', 'a']);
  expect([...toggledSet(second, 'b')]).toEqual(['a']);
  expect([...first]).toEqual(['b']);
});

describe('the checked set against the list', () => {
  test('ids no longer listed leave it, the rest keep the order of ticking', () => {
    expect([...listedOnly(new Set(['c', 'gone', 'a']), library)]).toEqual(['c', 'a']);
    expect([...listedOnly(new Set(['gone']), library)]).toEqual([]);
  });

  test('with every id listed it is the same set', () => {
    const checked = new Set(['b', 'a']);
    expect(listedOnly(checked, library)).toBe(checked);
    const none = new Set();
    expect(listedOnly(none, [])).toBe(none);
  });

  test('the listed records of the checked ids, in the order of ticking', () => {
    expect(checkedPlugins(library, new Set(['d', 'gone', 'a'])).map((p) => p.id)).toEqual(['d', 'a']);
  });
});
