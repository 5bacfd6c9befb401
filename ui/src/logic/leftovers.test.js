import { describe, expect, test } from 'vitest';
import { nameMatchesTerm, preselectedLeftoverPaths } from './leftovers.js';

describe('nameMatchesTerm', () => {
  test.each([
    ['Delay Presets', 'delay', true],
    ['com.acme.delay.plist', 'delay', true],
    ['DelayLab', 'delay', false],
    ['xdelay.delayx', 'delay', true],
    ['Acme Audio', 'acme audio', true],
    ['Acme', 'acme audio', false],
    ['DELAY', 'delay', true],
    ['com.acme audio.thing', 'acme audio', true],
    ['anything.plist', '', false],
  ])('%s with the term "%s": %s', (name, term, expected) => {
    expect(nameMatchesTerm(name, term)).toBe(expected);
  });
});

describe('preselectedLeftoverPaths', () => {
  const found = [
    { path: '/h/Library/Application Support/Delay Presets', leftover_type: 'app_support', size: 10 },
    { path: '/h/Library/Preferences/com.other.thing.plist', leftover_type: 'preferences', size: 1 },
    { path: '/h/Library/Caches/com.acme.delay', leftover_type: 'caches', size: null },
  ];

  test('every entry a term with text finds is ticked, in the order found', () => {
    expect(preselectedLeftoverPaths(found.slice(0, 1).concat(found[2]), 'Delay', 'Acme')).toEqual([
      '/h/Library/Application Support/Delay Presets',
      '/h/Library/Caches/com.acme.delay',
    ]);
  });

  test('an entry only an empty manufacturer finds stays unticked', () => {
    expect(preselectedLeftoverPaths(found, 'Delay', '')).toEqual([
      '/h/Library/Application Support/Delay Presets',
      '/h/Library/Caches/com.acme.delay',
    ]);
  });

  test('with an empty name and manufacturer nothing is ticked', () => {
    expect(preselectedLeftoverPaths(found, '', '  ')).toEqual([]);
  });
});
