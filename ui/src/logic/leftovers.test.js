import { describe, expect, test } from 'vitest';
import { leftoverChoices, nameMatchesTerm, otherPluginsWithMaker, preselectedLeftoverPaths, weakTerm } from './leftovers.js';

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

test.each([
  ['EQ', 'short'],
  [' fx ', 'short'],
  ['Plist', 'common'],
  ['com', 'common'],
  ['Apple', 'common'],
  ['audio', 'common'],
  ['Echo Chamber', null],
  ['Acme', null],
])('the term "%s" alone vouches for nothing: %s', (term, weakness) => {
  expect(weakTerm(term)).toBe(weakness);
});

const at = (folder, name) => ({ path: `/h/Library/${folder}/${name}`, leftover_type: 'app_support', size: 1 });

describe('leftoverChoices', () => {
  const found = [
    at('Application Support', 'Echo Chamber'),
    at('Application Support', 'Acme'),
    at('Logs', 'ECHO CHAMBER'),
    at('Preferences', 'com.acme.other.plist'),
    at('Caches', 'Something.else'),
  ];

  test("only what the plug-in's own name finds is ticked; the maker's finds say how many share it", () => {
    const choices = leftoverChoices(found, { pluginName: 'Echo Chamber', manufacturer: 'Acme', sameMakerCount: 3 });
    expect(choices.map((c) => [c.leftover.path.split('/').pop(), c.ticked])).toEqual([
      ['Echo Chamber', true],
      ['Acme', false],
      ['ECHO CHAMBER', true],
      ['com.acme.other.plist', false],
      ['Something.else', false],
    ]);
    expect(choices[0].reason).toBeNull();
    expect(choices[1].reason).toBe(`Left unticked: found by the maker's name "Acme", not the plugin's; 3 other installed plugins have this maker`);
    expect(choices[4].reason).toBe("Left unticked: the plugin's name does not name it");
    expect(preselectedLeftoverPaths(choices)).toEqual([found[0].path, found[2].path]);
  });

  test.each([
    [0, 'no other installed plugin has this maker'],
    [1, '1 other installed plugin has this maker'],
    [2, '2 other installed plugins have this maker'],
  ])('%d others with the maker: %s', (others, text) => {
    const [choice] = leftoverChoices([at('Caches', 'Acme')], { pluginName: 'Echo Chamber', manufacturer: 'Acme', sameMakerCount: others });
    expect(choice.reason.endsWith(text)).toBe(true);
  });

  test.each([
    ['plist', 'com.apple.finder.plist', 'Left unticked: found only by "plist", a word common in file names'],
    ['EQ', 'EQ Presets', 'Left unticked: found only by "EQ", which is shorter than three characters'],
  ])('a plug-in named "%s" ticks nothing it finds, such as %s', (pluginName, entry, reason) => {
    const [choice] = leftoverChoices([at('Preferences', entry)], { pluginName, manufacturer: 'Acme' });
    expect(choice).toMatchObject({ ticked: false, reason });
  });

  test('a maker named like a common word ticks nothing of the system', () => {
    const choices = leftoverChoices([at('Preferences', 'com.apple.finder.plist')], { pluginName: 'Echo', manufacturer: 'com' });
    expect(preselectedLeftoverPaths(choices)).toEqual([]);
  });

  test('an empty maker ticks nothing that only it finds', () => {
    const choices = leftoverChoices([at('Caches', 'any.thing')], { pluginName: 'Delay', manufacturer: '' });
    expect(choices[0]).toMatchObject({ ticked: false, reason: "Left unticked: the plugin's name does not name it" });
  });
});

test('the other installed plug-ins of a maker, ignoring case, without the plug-in itself', () => {
  const plugins = [
    { id: 'a', manufacturer: 'Acme' },
    { id: 'b', manufacturer: 'acme ' },
    { id: 'c', manufacturer: 'ACME' },
    { id: 'd', manufacturer: 'Other' },
  ];
  expect(otherPluginsWithMaker(plugins, plugins[0])).toBe(2);
  expect(otherPluginsWithMaker(plugins, { id: 'x', manufacturer: '' })).toBe(0);
});
