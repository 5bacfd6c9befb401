// The window at its default size (1200 x 800) and its smallest (900 x 600), with and without the
// details panel, with plug-ins ticked and a tag filter on: every row's name can be read (a long
// one beside two licence badges at least half of it), its switch stays inside it, a short
// version shows whole, a long version is cut before the name is, the search field's
// placeholder shows whole, and neither the details panel nor choosing a tag moves the list.
// Ticking may: the bulk actions join the toolbar's second row, which wraps where it is narrow.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

const LONG_VERSION = '10.20.30.40-beta.build.123456';
// A long name that carries the "iLok" and the "License Key" badges.
const BADGED = 'Acme "Vintage" Tube Compressor';
const LIBRARY = [
  ...FIXTURE_LIBRARY,
  { name: 'Ultra Maximizer', format: 'VST3', manufacturer: 'Loudness Laboratories', version: LONG_VERSION },
  { name: BADGED, format: 'VST', manufacturer: 'Acme Audio Laboratories', version: '1.0.0' },
];
const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];

// What the page shows of each drawn row, and of the search field and the list's place.
function measure() {
  const box = (element) => element.getBoundingClientRect();
  const list = document.querySelector('[data-testid="plugin-list"]');
  const rows = [...document.querySelectorAll('[data-testid="plugin-row"]')].map((row) => {
    const name = row.querySelector('[data-testid="plugin-name"]');
    const version = row.querySelector('[data-testid="plugin-version"]');
    const rowBox = box(row);
    const switchBox = box(row.querySelector('[role="switch"]'));
    const listBox = box(list);
    // The version's text, wherever the row shows it, and whether a box around it cuts it.
    const versionText = version.title;
    const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
    let shownVersion = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.data === versionText && node.parentElement.getClientRects().length > 0) shownVersion = node;
    }
    let versionWhole = false;
    if (shownVersion) {
      const range = document.createRange();
      range.selectNodeContents(shownVersion);
      const text = range.getBoundingClientRect();
      versionWhole = true;
      for (let clip = shownVersion.parentElement; clip && clip !== row.parentElement; clip = clip.parentElement) {
        if (getComputedStyle(clip).overflowX !== 'visible' && text.right > box(clip).right - parseFloat(getComputedStyle(clip).paddingRight) + 0.5) versionWhole = false;
      }
    }
    return {
      name: name.textContent,
      nameWhole: name.scrollWidth <= name.clientWidth,
      nameWidth: name.clientWidth,
      nameShare: name.clientWidth / name.scrollWidth,
      versionWhole,
      switchInside: switchBox.left >= rowBox.left && switchBox.right <= rowBox.right && switchBox.right <= listBox.right && switchBox.width > 0,
      version: version && getComputedStyle(version).display !== 'none'
        ? { cut: version.scrollWidth > version.clientWidth, ellipsis: getComputedStyle(version).textOverflow === 'ellipsis' }
        : null,
    };
  });
  const search = document.querySelector('input[type="search"]');
  const style = getComputedStyle(search);
  const context = document.createElement('canvas').getContext('2d');
  context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = search.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return {
    rows,
    placeholderShows: context.measureText(search.placeholder).width <= room,
    listTop: box(list).top,
    // Where the rows begin: under the list's header.
    rowsTop: box(list.firstElementChild).bottom,
  };
}

test('the window fits at its default and smallest sizes', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'fit' });
  const { page } = session;
  await session.openPage();
  // A tag on three plug-ins, with a long name, known to the page from its start.
  const tag = await session.ipc('create_tag', { name: 'Mastering Chain', color: '#E74C3C' });
  for (const name of ['Echo Delay', 'Ultra Maximizer', 'Chorus Six']) {
    await session.ipc('add_tag_to_plugin', { pluginId: (await session.stored(name)).id, tagId: tag.id });
  }
  const badged = (await session.stored(BADGED)).id;
  await session.ipc('update_plugin_ilok_license', {
    id: badged,
    license: { id: 'L-1', name: BADGED, publisher: 'Acme', license_type: 'Perpetual', deposit_date: '2024-01-02T10:00:00.000Z', activation_location: 'Computer', user_name: 'someone', product_id: '' },
  });
  await session.ipc('update_plugin_manual_license', { id: badged, licenseType: 'serial', serialNumber: 'K-1' });
  await session.openPage();

  const check = (seen, where, { badgedShown = true } = {}) => {
    assert.ok(seen.rows.length > 0, where);
    for (const row of seen.rows) {
      if (row.name === BADGED) assert.ok(row.nameShare >= 0.5, `${where}: "${row.name}" shows ${Math.round(row.nameShare * 100)} % of its name beside its badges`);
      else assert.ok(row.nameWhole, `${where}: the name "${row.name}" is cut to ${row.nameWidth} px`);
      assert.ok(row.switchInside, `${where}: the switch of "${row.name}" is outside its row`);
      if (row.name !== 'Ultra Maximizer') assert.ok(row.versionWhole, `${where}: the version of "${row.name}" is cut`);
    }
    assert.equal(seen.rows.some((row) => row.name === BADGED), badgedShown, `${where}: the row with badges drawn`);
    const long = seen.rows.find((row) => row.name === 'Ultra Maximizer');
    if (long?.version) assert.deepEqual(long.version, { cut: true, ellipsis: true }, `${where}: the long version`);
    assert.ok(seen.placeholderShows, `${where}: the search field's placeholder is cut`);
  };

  for (const size of SIZES) {
    await t.test(`${size.width} x ${size.height}`, async () => {
      await session.resize(size);
      const shot = (name) => session.shot(`${size.width}-${name}`);
      const tick = (name) => session.row(name).getByRole('checkbox').click();
      const at = (where) => `${size.width} x ${size.height}, ${where}`;

      const plain = await page.evaluate(measure);
      check(plain, at('the list alone'));
      await shot('1-list');
      await tick('Echo Delay');
      await tick('Chorus Six');
      const ticked = await page.evaluate(measure);
      check(ticked, at('ticked'));
      await shot('2-ticked');

      await session.row('Ultra Maximizer').click();
      await page.getByTestId('details-panel').waitFor();
      const details = await page.evaluate(measure);
      check(details, at('with the details panel and ticks'));
      assert.deepEqual([details.listTop, details.rowsTop], [ticked.listTop, ticked.rowsTop], at('the panel moved the list'));
      await shot('3-details');

      await page.getByRole('button', { name: 'Tags', exact: true }).click();
      const menu = await page.getByRole('menu', { name: 'Tags' }).boundingBox();
      assert.ok(menu.x >= 0 && menu.x + menu.width <= size.width, at('the tag menu opens outside the window'));
      await page.getByRole('menu', { name: 'Tags' }).getByRole('menuitem', { name: 'Mastering Chain' }).click();
      await page.getByRole('button', { name: 'Mastering Chain', exact: true }).waitFor();
      const tagged = await page.evaluate(measure);
      check(tagged, at('with a tag filter, the panel and ticks'), { badgedShown: false });
      assert.deepEqual(tagged.rows.map((row) => row.name).sort(), ['Chorus Six', 'Echo Delay', 'Ultra Maximizer']);
      assert.deepEqual([tagged.listTop, tagged.rowsTop], [ticked.listTop, ticked.rowsTop], at('the tag filter moved the list'));
      await shot('4-tag-filter');

      // Unticking, and back to every plug-in.
      await tick('Echo Delay');
      await tick('Chorus Six');
      assert.equal((await page.evaluate(measure)).listTop, plain.listTop, at('unticking moved the list'));
      await page.getByRole('button', { name: 'Mastering Chain', exact: true }).click();
      await page.getByRole('menu', { name: 'Tags' }).getByRole('menuitem', { name: 'All Plugins' }).click();
      await page.getByRole('button', { name: 'Close details' }).click();
      await page.getByTestId('details-panel').waitFor({ state: 'detached' });
    });
  }
  assert.deepEqual(session.pageErrors, []);
});
