import { describe, expect, test } from 'vitest';
import {
  installedAlongside,
  leftoverChoices,
  makerDomain,
  namedByBundleId,
  namedByTerm,
  nameMatchesTerm,
  preselectedLeftoverPaths,
  weakTerm,
} from './leftovers.js';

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

describe('an entry plainly named by the plug-in', () => {
  test.each([
    ['SPAN', 'SPAN', true],
    ['span', 'SPAN', true],
    ['SPAN.plist', 'SPAN', true],
    ['com.maker.SPAN.plist', 'SPAN', true],
    ['com.maker.SPAN', 'SPAN', true],
    ['de.maker.audio.SPAN.log', 'SPAN', false],
    ['V.I.P.plist', 'V.I.P', true],
    ['Echo Chamber', 'Echo Chamber', true],
    // Only holding the name is not being named by it.
    ['com.span.timetracker', 'SPAN', false],
    ['com.span.timetracker.plist', 'SPAN', false],
    ['com.span', 'SPAN', false],
    ['maker.SPAN', 'SPAN', false],
    ['SPAN Presets', 'SPAN', false],
    ['SPAN.timetracker', 'SPAN', false],
    ['xSPAN.plist', 'SPAN', false],
    ['anything', '', false],
    // Under another maker's domain it is another program's.
    ['com.apple.Compressor.plist', 'SPAN', false],
    ['com.other.SPAN.plist', 'SPAN', false],
    ['com.makerx.SPAN', 'SPAN', false],
    ['com.maker.plugins.SPAN', 'SPAN', true],
  ])('%s by "%s" of com.maker: %s', (entry, name, expected) => {
    expect(namedByTerm(entry, name, 'com.maker')).toBe(expected);
  });

  test('without a maker\'s domain only the plain name is the plug-in\'s', () => {
    expect(namedByTerm('SPAN.plist', 'SPAN')).toBe(true);
    expect(namedByTerm('com.maker.SPAN.plist', 'SPAN')).toBe(false);
  });

  test.each([
    ['com.freedsp.compressor', 'com.freedsp'],
    ['COM.Maker.vst3.SPAN', 'com.maker'],
    ['com', null],
    ['', null],
    [null, null],
  ])("the maker's domain of %s: %s", (bundleId, domain) => {
    expect(makerDomain(bundleId)).toBe(domain);
  });

  test.each([
    ['com.maker.span-vst', 'com.maker.span-vst', true],
    ['COM.MAKER.SPAN-VST.plist', 'com.maker.span-vst', true],
    ['com.maker.span-vst.presets', 'com.maker.span-vst', false],
    // A maker's domain alone names no product.
    ['com.maker.plist', 'com.maker', false],
    ['com.maker', 'com.maker', false],
    ['anything', null, false],
  ])('%s by the identifier %s: %s', (entry, bundleId, expected) => {
    expect(namedByBundleId(entry, bundleId)).toBe(expected);
  });
});

describe('what is ticked beside the rest of the product', () => {
  const span = [
    at('Application Support', 'com.span.timetracker'),
    at('Caches', 'SPAN'),
    at('Preferences', 'com.maker.SPAN.plist'),
    at('Preferences', 'com.maker.span-vst.plist'),
  ];
  const ticked = (choices) => choices.map((c) => c.ticked);

  test("alone, the plug-in's own entries are ticked; another program's that holds its name is not", () => {
    const choices = leftoverChoices(span, { pluginName: 'SPAN', manufacturer: 'Maker', bundleId: 'com.maker.span-vst' });
    expect(ticked(choices)).toEqual([false, true, true, true]);
    expect(choices[0].reason).toBe('Left unticked: its name holds "SPAN" but is not the plugin\'s own');
  });

  test('while other formats of the product stay, nothing is ticked, and each says which', () => {
    const choices = leftoverChoices(span, { pluginName: 'SPAN', manufacturer: 'Maker', bundleId: 'com.maker.span-vst', sameNameFormats: ['AU', 'VST3'] });
    expect(ticked(choices)).toEqual([false, false, false, false]);
    expect(choices[1].reason).toBe('Left unticked: "SPAN" stays installed as AU and VST3, which may still use it');
    expect(choices[0].reason).toBe('Left unticked: its name holds "SPAN" but is not the plugin\'s own');
    const three = leftoverChoices([at('Caches', 'SPAN')], { pluginName: 'SPAN', manufacturer: 'Maker', sameNameFormats: ['AU', 'VST', 'AAX'] });
    expect(three[0].reason).toBe('Left unticked: "SPAN" stays installed as AU, VST and AAX, which may still use it');
  });

  test("another maker's reverse-domain entries of the same name stay unticked, saying whose domain they lie under", () => {
    const found = [
      at('Preferences', 'com.apple.Compressor.plist'),
      at('Caches', 'com.apple.Compressor'),
      at('Preferences', 'com.freedsp.compressor.plist'),
      at('Caches', 'com.freedsp.fx.Compressor'),
      at('Application Support', 'Compressor'),
    ];
    const choices = leftoverChoices(found, { pluginName: 'Compressor', manufacturer: 'FreeDSP', bundleId: 'com.freedsp.compressor' });
    expect(ticked(choices)).toEqual([false, false, true, true, true]);
    expect(choices[0].reason).toBe(
      'Left unticked: its name lies under "com.apple", not under the maker\'s domain "com.freedsp" of the plugin\'s identifier com.freedsp.compressor',
    );
    expect(choices[1].reason).toBe(choices[0].reason);
    const unknown = leftoverChoices(found.slice(0, 1), { pluginName: 'Compressor', manufacturer: 'FreeDSP' });
    expect(unknown[0]).toMatchObject({
      ticked: false,
      reason: 'Left unticked: its name lies under the domain "com.apple", and the plugin has no bundle identifier to tell its maker\'s',
    });
  });

  test('the identifier vouches for an entry where a weak name cannot', () => {
    const choices = leftoverChoices([at('Preferences', 'com.acme.eq.plist'), at('Caches', 'EQ')], { pluginName: 'EQ', manufacturer: 'Acme', bundleId: 'com.acme.eq' });
    expect(ticked(choices)).toEqual([true, false]);
  });
});

test("what else is installed: the maker's other plug-ins, ignoring case, and the other formats of the name", () => {
  const plugins = [
    { id: 'a', name: 'SPAN', format: 'VST3', manufacturer: 'Acme' },
    { id: 'b', name: 'span ', format: 'AU', manufacturer: 'acme ' },
    { id: 'c', name: 'SPAN', format: 'AU', manufacturer: 'ACME' },
    { id: 'd', name: 'SPAN 2', format: 'VST', manufacturer: 'Other' },
    { id: 'e', name: 'Span', format: 'AAX', manufacturer: 'Other' },
    { id: 'f', name: 'SPAN', format: 'VST', manufacturer: 'Other' },
  ];
  expect(installedAlongside(plugins, plugins[0])).toEqual({ sameMakerCount: 2, sameNameFormats: ['AU', 'VST', 'AAX'] });
  expect(installedAlongside(plugins, plugins[3])).toEqual({ sameMakerCount: 2, sameNameFormats: [] });
  expect(installedAlongside(plugins, { id: 'x', name: 'Lone', manufacturer: '' })).toEqual({ sameMakerCount: 0, sameNameFormats: [] });
});
