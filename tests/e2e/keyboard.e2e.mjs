// The page by keyboard in the smallest window, with more plug-ins than it shows at once (the list
// draws only the rows in view): Tab reaches every row in list order, the focus shows, Enter or
// Space opens a row's details, Escape closes what is open newest first, and the header box's
// "some ticked" looks unlike its "all ticked".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';

const NAMES = Array.from({ length: 30 }, (_, i) => `Plug ${String(i + 1).padStart(2, '0')}`);

test('rows by Tab, details by Enter and Space, Escape closes, the mixed box looks its own', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, {
    library: NAMES.map((name) => ({ name, format: 'VST3', manufacturer: 'Acme' })),
    shotPrefix: 'keyboard',
    viewport: { width: 900, height: 600 },
  });
  const { page } = session;
  await session.openPage();
  const panel = page.getByTestId('details-panel');
  const focused = () =>
    page.evaluate(() => {
      const element = document.activeElement;
      const style = getComputedStyle(element);
      return { row: element.dataset.testid === 'plugin-row' ? element.getAttribute('aria-label') : null, outline: `${style.outlineStyle} ${style.outlineWidth}` };
    });

  await t.test('Tab visits every row in list order, the focus drawn on each', async () => {
    await page.getByTestId('select-all').focus();
    const visited = [];
    for (let presses = 0; presses < 3 * NAMES.length + 3 && visited.length < NAMES.length; presses++) {
      await page.keyboard.press('Tab');
      const now = await focused();
      if (now.row) {
        visited.push(now.row);
        assert.equal(now.outline, 'solid 2px', `the focus on ${now.row} shows`);
      }
    }
    assert.deepEqual(visited, NAMES);
    await session.shot('last-row-focused');
    await page.getByTestId('plugin-scroller').evaluate((scroller) => scroller.scrollTo({ top: 0 }));
  });

  await t.test('Enter and Space open the focused row; Escape closes the panel', async () => {
    await session.row('Plug 03').focus();
    await page.keyboard.press('Enter');
    assert.equal(await panel.getByTestId('details-name').innerText(), 'Plug 03');
    await session.row('Plug 04').focus();
    await page.keyboard.press(' ');
    assert.equal(await panel.getByTestId('details-name').innerText(), 'Plug 04');
    await session.shot('details-by-keyboard');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
  });

  await t.test('Escape closes the newest of a dialog over the panel, then the panel', async () => {
    await session.row('Plug 05').click();
    await panel.getByRole('button', { name: 'Uninstall...' }).click();
    const uninstall = page.getByRole('dialog', { name: 'Uninstall Plug 05' });
    await uninstall.getByText('No leftover files found.').waitFor();
    await page.keyboard.press('Escape');
    await uninstall.waitFor({ state: 'detached' });
    assert.equal(await panel.count(), 1);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    assert.equal(await session.stored('Plug 05') !== undefined, true, 'nothing was uninstalled');
  });

  await t.test('Escape closes the About, Settings and Import dialogs', async () => {
    for (const [opener, dialog] of [
      [page.getByRole('button', { name: 'About' }), 'About'],
      [page.getByRole('button', { name: 'Settings' }), 'Settings'],
      [page.getByRole('button', { name: 'Import List' }), 'Import Plugin List'],
    ]) {
      await opener.click();
      await page.getByRole('dialog', { name: dialog }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: dialog }).waitFor({ state: 'detached' });
    }
  });

  await t.test("the header box's some-ticked look differs from its all-ticked one", async () => {
    const box = page.getByTestId('select-all');
    const glyph = () => box.evaluate((element) => element.innerHTML);
    await session.row('Plug 01').getByRole('checkbox').click();
    assert.equal(await box.getAttribute('aria-checked'), 'mixed');
    const some = { glyph: await glyph(), image: await box.screenshot() };
    await box.click();
    assert.equal(await box.getAttribute('aria-checked'), 'true');
    const all = { glyph: await glyph(), image: await box.screenshot() };
    assert.notEqual(some.glyph, all.glyph, 'the mark inside the box');
    assert.ok(!some.image.equals(all.image), 'the box as drawn');
    await box.click();
    assert.equal(await box.getAttribute('aria-checked'), 'false');
  });

  assert.deepEqual(session.pageErrors, []);
});
