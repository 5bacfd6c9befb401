// The toolbar, the banners and the list's header box at the window's default size (1200 x 800)
// and its smallest (900 x 600). The first row holds the title and the refresh; the second the
// filter chip, the search, the sort and tag menus, undo and redo, export and import and, while
// plug-ins are ticked, the bulk actions, in that order, wrapping where the window is narrow.
// Every control shows whole, inside the window and clear of the others, and says its words. A
// banner stands between the toolbar and the list, over no row. The partly-ticked header box is
// outlined in the accent colour with a dark check mark and no fill.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];

const SECOND_ROW = ['filter-chip', 'Search plugins', 'Sort: Name', 'Tags', 'Undo', 'Redo'];
const WORDS = { export: 'Export List (Selected)', import: 'Import List', bulk: ['Disable Selected', 'Enable Selected', 'Uninstall Selected'] };

// The toolbar's controls in the order of the page, each with its name, the words it shows and
// its box, and the boxes of the toolbar, the banners and the list.
function layout() {
  const rect = (element) => {
    const { left, right, top, bottom, width, height } = element.getBoundingClientRect();
    return { left, right, top, bottom, width, height };
  };
  const header = document.querySelector('[data-testid="toolbar"]');
  const controls = [...header.querySelectorAll('h1, button, input, [data-testid="filter-chip"]')].map((element) => ({
    name: element.dataset.testid ?? element.getAttribute('aria-label') ?? element.innerText.trim(),
    words: element.innerText.trim(),
    whole: element.scrollWidth <= element.clientWidth + 0.5,
    box: rect(element),
  }));
  const banners = [...document.querySelectorAll('[data-testid="error-banner"], [data-testid="result-banner"]')].map(rect);
  return { window: { width: innerWidth, height: innerHeight }, header: rect(header), controls, banners, list: rect(document.querySelector('[data-testid="plugin-list"]')) };
}

const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
const sameLine = (a, b) => Math.abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2) < Math.min(a.height, b.height) / 2;

function checkToolbar(seen, expectedOrder, at) {
  const { controls, window: view } = seen;
  for (const control of controls) {
    const { box } = control;
    assert.ok(box.width > 0 && box.height > 0, at(`"${control.name}" is not drawn`));
    assert.ok(box.left >= 0 && box.right <= view.width && box.top >= 0 && box.bottom <= view.height, at(`"${control.name}" runs out of the window: ${JSON.stringify(box)}`));
    assert.ok(control.whole, at(`"${control.name}" is cut`));
  }
  for (let i = 0; i < controls.length; i++) {
    for (let j = i + 1; j < controls.length; j++) {
      assert.ok(!overlap(controls[i].box, controls[j].box), at(`"${controls[i].name}" and "${controls[j].name}" overlap`));
    }
  }
  // The first row: the title, then the refresh beside it, both above the second row.
  const names = controls.map((control) => control.name);
  assert.deepEqual(names.slice(0, 2), ['Vosterly', 'Refresh Plugins'], at('the first row'));
  const [title, refresh, ...second] = controls;
  assert.ok(sameLine(title.box, refresh.box) && refresh.box.left > title.box.right, at('the refresh stands beside the title'));
  for (const control of second) assert.ok(control.box.top >= Math.max(title.box.bottom, refresh.box.bottom), at(`"${control.name}" is not below the first row`));
  // The second row in its order, read line by line.
  assert.deepEqual(second.map((control) => control.name), expectedOrder, at('the second row'));
  for (let i = 1; i < second.length; i++) {
    const [a, b] = [second[i - 1].box, second[i].box];
    assert.ok(sameLine(a, b) ? b.left >= a.right : b.top >= a.bottom, at(`"${second[i].name}" does not follow "${second[i - 1].name}"`));
  }
  return second;
}

test('the toolbar lays out its two rows and the banners stand between it and the list', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'toolbar' });
  const { page } = session;
  await session.openPage();
  const tick = (name) => session.row(name).getByRole('checkbox').click();

  for (const size of SIZES) {
    await t.test(`${size.width} x ${size.height}`, async () => {
      await session.resize(size);
      const at = (where) => `${size.width} x ${size.height}: ${where}`;
      const shot = (name) => session.shot(`${size.width}-${name}`);

      const plain = await page.evaluate(layout);
      const words = Object.fromEntries(checkToolbar(plain, [...SECOND_ROW, 'Export List', 'Import List'], (where) => at(`nothing ticked, ${where}`)).map((c) => [c.name, c.words]));
      assert.deepEqual([words['Export List'], words['Import List']], ['Export List', 'Import List'], at('export and import say their words'));
      assert.ok(plain.header.bottom <= plain.list.top, at('the list runs under the toolbar'));
      await shot('1-plain');

      // One enabled and one disabled plug-in ticked: all three bulk actions, at the row's end.
      await tick('Echo Delay');
      await tick('Chorus Six');
      const ticked = await page.evaluate(layout);
      const second = checkToolbar(ticked, [...SECOND_ROW, WORDS.export, WORDS.import, ...WORDS.bulk], (where) => at(`ticked, ${where}`));
      assert.deepEqual(second.slice(-5).map((control) => control.words), [WORDS.export, WORDS.import, ...WORDS.bulk], at('the buttons say their words'));
      if (size.width === 900) {
        const chip = second[0].box;
        assert.ok(second.at(-1).box.top >= chip.bottom, at('the second row does not wrap'));
      }
      assert.ok(ticked.header.bottom <= ticked.list.top && ticked.list.bottom <= size.height, at('the list is not between the toolbar and the window foot'));
      await shot('2-ticked');

      // A banner (a refused move's, which stays until closed): between the toolbar and the
      // list, over no row, and the toolbar stays as it was.
      await session.row('Vital').click();
      const panel = page.getByTestId('details-panel');
      await panel.getByRole('button', { name: 'Move Plugin...' }).click();
      await panel.getByPlaceholder('/Library/Audio/Plug-Ins/...').fill('not/a/full/path');
      await panel.getByRole('button', { name: 'Move', exact: true }).click();
      await page.getByTestId('error-banner').waitFor();
      const bannered = await page.evaluate(layout);
      assert.equal(bannered.banners.length, 1);
      const [banner] = bannered.banners;
      assert.ok(banner.top >= bannered.header.bottom, at('the banner covers the toolbar'));
      assert.ok(banner.bottom <= bannered.list.top, at('the banner covers the list'));
      assert.ok(bannered.list.bottom <= size.height, at('the banner pushed the list out of the window'));
      assert.deepEqual(bannered.controls.map((c) => c.box), ticked.controls.map((c) => c.box), at('the banner moved the toolbar'));
      await shot('3-banner');
      await page.getByTestId('error-banner').getByRole('button', { name: 'Dismiss' }).click();
      await page.getByRole('button', { name: 'Close details' }).click();
      await panel.waitFor({ state: 'detached' });

      // The header box with some rows ticked: outlined in the accent colour, unfilled, with the
      // dark check mark that the full box draws on its fill.
      const box = page.getByTestId('select-all');
      const look = () =>
        box.evaluate((element) => {
          const style = getComputedStyle(element);
          const mark = element.querySelector('svg');
          return { state: element.getAttribute('aria-checked'), fill: style.backgroundColor, border: style.borderTopColor, mark: mark?.outerHTML ?? null, markColour: mark ? getComputedStyle(mark).color : null };
        });
      const some = await look();
      await box.click();
      const all = await look();
      assert.deepEqual(
        { ...some, mark: some.mark === all.mark },
        { state: 'mixed', fill: 'rgba(0, 0, 0, 0)', border: 'rgb(212, 225, 87)', mark: true, markColour: 'rgb(26, 26, 26)' },
        at('the partly-ticked header box'),
      );
      assert.deepEqual([all.state, all.fill, all.markColour], ['true', 'rgb(212, 225, 87)', 'rgb(26, 26, 26)'], at('the full header box'));
      assert.ok(all.mark, at('the full header box draws no mark'));
      await box.click();
      assert.equal(await box.getAttribute('aria-checked'), 'false');
    });
  }
  assert.deepEqual(session.pageErrors, []);
});
