// The plug-in list by keyboard at the window's default and smallest sizes, with many more
// plug-ins than it draws at once: the list is one Tab stop (its active row, then that row's
// switch), the arrow keys, Home, End, PageUp and PageDown move the active row and the focus with
// it, always onto a row in view; the focus stays on its row however far the list is scrolled away
// from it, so the next Tab goes on from there, and a row that leaves the list (disabled under the
// "Enabled" filter) hands it to the row in its place; Space ticks, Enter opens the details, and
// ArrowRight and ArrowLeft walk the row's check box and switch, which answer there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];
const NAMES = Array.from({ length: 60 }, (_, i) => `Plug ${String(i + 1).padStart(2, '0')}`);

// Where the focus is: the row it is in (by name), what has it (its role), whether that row shows
// inside the list's scrolling box, and whether the focus is inside the list at all.
function focus(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    const row = element?.closest?.('[data-testid="plugin-row"]');
    const scroller = document.querySelector('[data-testid="plugin-scroller"]');
    const inView = (() => {
      if (!row) return false;
      const box = row.getBoundingClientRect();
      const view = scroller.getBoundingClientRect();
      return box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5;
    })();
    return {
      row: row?.getAttribute('aria-label') ?? null,
      on: element?.getAttribute('role') ?? element?.tagName.toLowerCase(),
      inView,
      inList: Boolean(document.querySelector('[data-testid="plugin-list"]')?.contains(element)),
    };
  });
}

for (const size of SIZES) {
  const at = (where) => `${size.width} x ${size.height}: ${where}`;

  test(`the list by keyboard at ${size.width} x ${size.height}`, async (t) => {
    if (browserMissing()) return t.skip('chromium is not installed');
    const session = await startSession(t, {
      library: NAMES.map((name) => ({ name, format: 'VST3', manufacturer: 'Acme' })),
      shotPrefix: `list-keyboard-${size.width}`,
      viewport: size,
    });
    const { page } = session;
    await session.openPage();
    const panel = page.getByTestId('details-panel');
    const expectFocus = async (row, on, where) => {
      const now = await focus(page);
      assert.deepEqual({ row: now.row, on: now.on }, { row, on }, at(where));
      if (on === 'row') assert.ok(now.inView, at(`${where}: the row shows`));
    };

    await t.test('the list is one Tab stop and its active row\'s switch', async () => {
      await page.getByTestId('select-all').focus();
      await page.keyboard.press('Tab');
      await expectFocus('Plug 01', 'row', 'Tab from the header box');
      await page.keyboard.press('Tab');
      await expectFocus('Plug 01', 'switch', 'Tab from the row');
      await page.keyboard.press('Tab');
      assert.equal((await focus(page)).inList, false, at('the third Tab leaves the list'));
      await page.keyboard.press('Shift+Tab');
      await expectFocus('Plug 01', 'switch', 'Shift+Tab back');
      await page.keyboard.press('Shift+Tab');
      await expectFocus('Plug 01', 'row', 'Shift+Tab to the row');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.getByTestId('select-all').evaluate((box) => box === document.activeElement), true, at('Shift+Tab to the header box'));
    });

    await t.test('the arrow keys, Home, End, PageUp and PageDown move the active row', async () => {
      await page.getByTestId('select-all').focus();
      await page.keyboard.press('Tab');
      for (const [key, row] of [
        ['ArrowDown', 'Plug 02'],
        ['ArrowDown', 'Plug 03'],
        ['ArrowUp', 'Plug 02'],
        ['End', 'Plug 60'],
        ['ArrowDown', 'Plug 60'],
        ['Home', 'Plug 01'],
        ['ArrowUp', 'Plug 01'],
      ]) {
        await page.keyboard.press(key);
        await expectFocus(row, 'row', key);
      }
      // PageDown goes a window's worth of rows at a time, to the last row and no further;
      // PageUp comes back the same way.
      const visited = ['Plug 01'];
      for (let press = 0; press < NAMES.length && visited.at(-1) !== 'Plug 60'; press++) {
        await page.keyboard.press('PageDown');
        const now = await focus(page);
        assert.ok(now.row && now.on === 'row' && now.inView, at(`PageDown ${press + 1} left the focus on ${JSON.stringify(now)}`));
        visited.push(now.row);
      }
      assert.equal(visited.at(-1), 'Plug 60', at('PageDown reaches the last row'));
      const steps = visited.slice(1).map((name, i) => NAMES.indexOf(name) - NAMES.indexOf(visited[i]));
      assert.ok(steps.slice(0, -1).every((step) => step > 1), at(`PageDown moves by more than a row: ${steps}`));
      for (const name of visited.slice(0, -1).reverse()) {
        await page.keyboard.press('PageUp');
        const now = await focus(page);
        assert.ok(now.row && now.on === 'row' && now.inView, at(`PageUp left the focus on ${JSON.stringify(now)}`));
      }
      await expectFocus('Plug 01', 'row', 'PageUp back to the first row');
    });

    await t.test('the focus stays on its row while the list scrolls away from it', async () => {
      await page.keyboard.press('Home');
      await expectFocus('Plug 01', 'row', 'Home');
      await page.getByTestId('plugin-scroller').evaluate((scroller) => scroller.scrollTo({ top: scroller.scrollHeight }));
      await session.row('Plug 60').waitFor();
      assert.deepEqual(await focus(page).then(({ row, on }) => ({ row, on })), { row: 'Plug 01', on: 'row' }, at('the focus after scrolling to the end'));
      await page.keyboard.press('Tab');
      await expectFocus('Plug 01', 'switch', 'Tab after scrolling away');
      await page.keyboard.press('Shift+Tab');
      await expectFocus('Plug 01', 'row', 'Shift+Tab back to the row');
    });

    await t.test('Space ticks, Enter opens the details, ArrowRight reaches the check box and the switch', async () => {
      const box = session.row('Plug 02').getByRole('checkbox');
      await page.keyboard.press('ArrowDown');
      await expectFocus('Plug 02', 'row', 'ArrowDown');
      await page.keyboard.press(' ');
      assert.equal(await box.getAttribute('aria-checked'), 'true', at('Space ticks the row'));
      assert.equal(await panel.count(), 0, at('Space opens no details'));
      await page.keyboard.press(' ');
      assert.equal(await box.getAttribute('aria-checked'), 'false', at('Space again unticks it'));

      for (const [key, on] of [
        ['ArrowRight', 'checkbox'],
        ['ArrowRight', 'switch'],
        ['ArrowRight', 'switch'],
        ['ArrowLeft', 'checkbox'],
      ]) {
        await page.keyboard.press(key);
        await expectFocus('Plug 02', on, key);
      }
      await page.keyboard.press(' ');
      assert.equal(await box.getAttribute('aria-checked'), 'true', at('Space on the check box ticks'));
      await page.keyboard.press(' ');
      assert.equal(await box.getAttribute('aria-checked'), 'false', at('and unticks'));
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press(' ');
      await session.banner('Successfully disabled Plug 02');
      await expectFocus('Plug 02', 'switch', 'the switch after the toggle');
      await page.keyboard.press(' ');
      await session.banner('Successfully enabled Plug 02');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowLeft');
      await expectFocus('Plug 02', 'row', 'ArrowLeft back to the row');

      await page.keyboard.press('Enter');
      await panel.getByTestId('details-name').filter({ hasText: 'Plug 02' }).waitFor();
      assert.ok(await panel.evaluate((element) => element.contains(document.activeElement)), at('the focus is in the details'));
      await page.keyboard.press('Escape');
      await panel.waitFor({ state: 'detached' });
      await expectFocus('Plug 02', 'row', 'the focus back from the details');
      await session.shot('after-details');
    });

    await t.test('a row that leaves the list hands the focus to the row in its place', async () => {
      const sidebar = page.getByRole('navigation', { name: 'Sidebar' });
      await sidebar.getByRole('button', { name: /^Enabled/ }).click();
      await session.row('Plug 05').focus();
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      await expectFocus('Plug 05', 'switch', 'the switch of the row');
      await page.keyboard.press(' ');
      await session.banner('Successfully disabled Plug 05');
      await session.row('Plug 05').waitFor({ state: 'detached' });
      await expectFocus('Plug 06', 'row', 'the focus once the row has gone');
      await page.keyboard.press('ArrowUp');
      await expectFocus('Plug 04', 'row', 'ArrowUp from there');
      await sidebar.getByRole('button', { name: /^Enabled/ }).click();
      await session.row('Plug 05').getByRole('switch').click();
      await session.banner('Successfully enabled Plug 05');
    });
    assert.deepEqual(session.pageErrors, []);
  });
}
