// Every view at the window's default size (1200 x 800) and its smallest (900 x 600): the Quick
// Cleanup card keeps its line readable, the disk usage by vendor keeps its bars and counts inside
// the card, a tag menu of twenty tags (the toolbar's and the details panel's picker) stays inside
// the window and scrolls inside itself without moving the page when its last entries take the
// focus, and a banner stands between the toolbar and the list, over no row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];

const LIBRARY = [
  { name: 'Echo Verb', format: 'AU', manufacturer: 'Acme', identifier: 'com.acme.echoverb', size: 20_000 },
  { name: 'Echo Verb', format: 'VST3', manufacturer: 'Acme', identifier: 'com.acme.echoverb', size: 30_000 },
  { name: 'Tape Saturator', format: 'AAX', manufacturer: 'Tapeworks', size: 10_000 },
  ...Array.from({ length: 9 }, (_, i) => ({ name: `Plug ${i + 1}`, format: 'VST3', manufacturer: `Maker ${i + 1}`, size: 1_000 * (i + 1) })),
];

const within = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;

function box(locator) {
  return locator.evaluate((element) => {
    const { left, right, top, bottom, width, height } = element.getBoundingClientRect();
    return { left, right, top, bottom, width, height };
  });
}

// The boxes of the result banner reading `text`, the toolbar and the list, taken at one moment
// while that banner shows: a timed banner may be gone a moment after it was seen.
async function bannerLayout(page, text) {
  const handle = await page.waitForFunction((want) => {
    const banner = [...document.querySelectorAll('[data-testid="result-banner"]')].find((element) => element.textContent.includes(want));
    if (!banner) return null;
    const rect = (element) => {
      const { left, right, top, bottom, width, height } = element.getBoundingClientRect();
      return { left, right, top, bottom, width, height };
    };
    return { banner: rect(banner), toolbar: rect(document.querySelector('[data-testid="toolbar"]')), list: rect(document.querySelector('[data-testid="plugin-list"]')) };
  }, text);
  return handle.jsonValue();
}

// The page's own scroll positions: the window's and those of the boxes that hold the views, which
// must never scroll (only the list, the panels and the menus scroll, inside themselves).
function pagePlace(page) {
  return page.evaluate(() => {
    const holders = [document.scrollingElement, document.body, document.getElementById('root'), document.getElementById('root').firstElementChild];
    return { scrolls: holders.map((element) => element.scrollTop), titleTop: document.querySelector('h1').getBoundingClientRect().top };
  });
}

test('every view fits at the default and the smallest window size', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'views-fit' });
  const { page } = session;
  await session.openPage();
  for (let i = 1; i <= 20; i++) await session.ipc('create_tag', { name: `Tag ${String(i).padStart(2, '0')}`, color: '#3498DB' });
  await session.openPage();
  const sidebar = page.getByRole('navigation', { name: 'Sidebar' });
  const manageNav = page.getByRole('navigation', { name: 'Manage Plugins' });

  for (const size of SIZES) {
    await t.test(`${size.width} x ${size.height}`, async () => {
      await session.resize(size);
      const at = (where) => `${size.width} x ${size.height}: ${where}`;
      const shot = (name) => session.shot(`${size.width}-${name}`);

      // A banner stands between the toolbar and the list, and the list keeps to the window. The
      // last banner's clearing would take the next one's with it (each clears whatever shows).
      await session.bannerGone();
      await session.row('Plug 1').getByRole('switch').click();
      const { banner, toolbar, list } = await bannerLayout(page, 'Successfully disabled Plug 1');
      assert.ok(banner.top >= toolbar.bottom, at('the banner covers the toolbar'));
      assert.ok(banner.bottom <= list.top, at('the banner covers the list'));
      assert.ok(list.bottom <= size.height, at('the list runs out of the window'));
      await shot('1-banner');
      await session.bannerGone();
      await session.row('Plug 1').getByRole('switch').click();
      await session.banner('Successfully enabled Plug 1');

      // Twenty tags: the menu keeps to the window and scrolls; its last entry takes the focus
      // without the page moving.
      const place = await pagePlace(page);
      await page.getByRole('button', { name: 'Tags', exact: true }).click();
      const menu = page.getByRole('menu', { name: 'Tags' });
      const menuBox = await box(menu);
      assert.ok(menuBox.bottom <= size.height, at(`the tag menu ends at ${menuBox.bottom}, below the window`));
      assert.ok(await menu.evaluate((element) => element.scrollHeight > element.clientHeight), at('the tag menu scrolls inside itself'));
      const create = menu.getByRole('menuitem', { name: 'Create...' });
      await create.focus();
      assert.ok(within(await box(create), await box(menu)), at('"Create..." shows inside the menu once focused'));
      assert.deepEqual(await pagePlace(page), place, at('focusing "Create..." moved the page'));
      await shot('2-tag-menu');
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });

      // The details panel's tag picker, the same: inside the window, scrolling inside itself, and
      // its last tag and "Create..." take the focus without the page or the panel moving.
      await session.row('Plug 2').click();
      const panel = page.getByTestId('details-panel');
      const tagButton = panel.getByRole('button', { name: 'Tag', exact: true });
      await tagButton.click();
      const picker = page.getByRole('menu', { name: 'Add tag' });
      const pickerBox = await box(picker);
      assert.ok(pickerBox.bottom <= size.height, at(`the tag picker ends at ${pickerBox.bottom}, below the window`));
      assert.ok(await picker.evaluate((element) => element.scrollHeight > element.clientHeight), at('the tag picker scrolls inside itself'));
      const panelPlace = async () => ({ page: await pagePlace(page), panelScroll: await panel.evaluate((element) => element.scrollTop), button: await box(tagButton) });
      const still = await panelPlace();
      for (const entry of [picker.getByRole('menuitem', { name: 'Tag 20' }), picker.getByRole('menuitem', { name: 'Create...' })]) {
        await entry.focus();
        const name = await entry.innerText();
        assert.ok(within(await box(entry), await box(picker)), at(`"${name}" shows inside the tag picker once focused`));
        assert.deepEqual(await panelPlace(), still, at(`focusing "${name}" in the tag picker moved the page`));
      }
      await shot('2-tag-picker');
      await page.keyboard.press('Escape');
      await picker.waitFor({ state: 'detached' });
      await page.keyboard.press('Escape');
      await panel.waitFor({ state: 'detached' });

      // The Quick Cleanup card: its line reads in at most two lines, its controls in the card.
      await sidebar.getByRole('button', { name: 'Manage' }).click();
      await manageNav.getByRole('button', { name: 'Duplicate Finder' }).click();
      await page.getByRole('button', { name: 'Scan for Duplicates' }).click();
      await page.getByText('Found 2 duplicates across 1 plugin groups').waitFor({ timeout: 30000 });
      await session.resize(size);
      const card = page.getByTestId('quick-cleanup');
      const line = card.getByText('Delete all duplicates except your preferred format');
      const lines = await line.evaluate((element) => Math.round(element.getBoundingClientRect().height / parseFloat(getComputedStyle(element).lineHeight)));
      assert.ok(lines <= 2, at(`the Quick Cleanup line takes ${lines} lines`));
      for (const control of [card.getByRole('combobox', { name: 'Preferred format' }), card.getByRole('button', { name: 'Delete Others' })]) {
        assert.ok(within(await box(control), await box(card)), at('a Quick Cleanup control stands outside its card'));
      }
      await shot('3-quick-cleanup');

      // Disk usage by vendor: every bar drawn, every count inside the card.
      await manageNav.getByRole('button', { name: 'Disk Usage' }).click();
      const vendors = page.getByTestId('disk-by-vendor');
      await vendors.getByTestId('vendor-row').first().waitFor();
      await session.resize(size);
      const cardBox = await box(vendors);
      const rows = await vendors.getByTestId('vendor-row').evaluateAll((elements) =>
        elements.map((element) => {
          const bar = element.querySelector('[data-percent]').parentElement.getBoundingClientRect();
          const count = element.lastElementChild.getBoundingClientRect();
          return { text: element.innerText.replaceAll('\n', ' '), bar: bar.width, countRight: count.right };
        }),
      );
      assert.equal(rows.length, 10);
      for (const vendor of rows) {
        assert.ok(vendor.bar >= 48, at(`the bar of "${vendor.text}" is ${vendor.bar} px wide`));
        assert.ok(vendor.countRight <= cardBox.right, at(`the count of "${vendor.text}" runs out of the card`));
      }
      await shot('4-disk-usage');
      await sidebar.getByRole('button', { name: 'Manage' }).click();
      await page.getByTestId('plugin-list').waitFor();
    });
  }
  assert.deepEqual(session.pageErrors, []);
});
