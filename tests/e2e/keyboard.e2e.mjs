// The page by keyboard in the smallest window, with more plug-ins than it shows at once (the list
// draws only the rows in view): ArrowDown reaches every row in list order, the focus shows, Enter
// opens a row's details and moves the focus into them while Space ticks the row, Escape closes what is open topmost
// first (a menu before the panel beside it), every dialog holds the focus while it is open and
// gives it back when it closes, Enter and Space pressed while one is open act in it and never
// behind it, and the header box's "some ticked" looks unlike its "all ticked".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';

const NAMES = Array.from({ length: 30 }, (_, i) => `Plug ${String(i + 1).padStart(2, '0')}`);

test('rows by ArrowDown, details by Enter, ticks by Space, Escape closes, the mixed box looks its own', async (t) => {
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

  await t.test('Tab then ArrowDown visit every row in list order, the focus drawn on each', async () => {
    await page.getByTestId('select-all').focus();
    await page.keyboard.press('Tab');
    const visited = [];
    for (let presses = 0; presses < NAMES.length && visited.length < NAMES.length; presses++) {
      if (presses > 0) await page.keyboard.press('ArrowDown');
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

  await t.test('Enter opens the focused row, Space ticks it; Escape closes the panel', async () => {
    await session.row('Plug 03').focus();
    await page.keyboard.press('Enter');
    assert.equal(await panel.getByTestId('details-name').innerText(), 'Plug 03');
    await session.row('Plug 04').focus();
    await page.keyboard.press(' ');
    assert.equal(await session.row('Plug 04').getByRole('checkbox').getAttribute('aria-checked'), 'true');
    assert.equal(await panel.getByTestId('details-name').innerText(), 'Plug 03');
    await page.keyboard.press(' ');
    assert.equal(await session.row('Plug 04').getByRole('checkbox').getAttribute('aria-checked'), 'false');
    await page.keyboard.press('Enter');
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
    // Both draw the check mark; only "all ticked" is filled.
    assert.equal(some.glyph, all.glyph, 'the mark inside the box');
    assert.ok(!some.image.equals(all.image), 'the box as drawn');
    await box.click();
    assert.equal(await box.getAttribute('aria-checked'), 'false');
  });

  assert.deepEqual(session.pageErrors, []);
});

// Where the focus is: whether inside `locator`'s element, and a word on what has it.
function focusIn(locator) {
  return locator.evaluate((element) => ({
    inside: element.contains(document.activeElement),
    on: `${document.activeElement?.tagName} ${document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.slice(0, 40)}`,
  }));
}

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);

// Tab and Shift+Tab, each round the dialog and past its ends, never leave it.
async function tabStaysInside(page, dialog, where) {
  const stops = await dialog.evaluate(
    (element) => element.querySelectorAll('a[href], button:not(:disabled), input:not(:disabled), select, textarea, [tabindex]:not([tabindex="-1"])').length,
  );
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let press = 0; press < stops + 2; press++) {
      await page.keyboard.press(key);
      const focus = await focusIn(dialog);
      assert.ok(focus.inside, `${where}: ${key} press ${press + 1} took the focus to ${focus.on}`);
    }
  }
}

test('every dialog takes the focus, keeps Tab inside and gives the focus back; Escape closes a menu before the panel', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, {
    library: NAMES.slice(0, 6).map((name) => ({ name, format: 'VST3', manufacturer: 'Acme' })),
    shotPrefix: 'keyboard-dialogs',
    viewport: { width: 900, height: 600 },
  });
  const { page } = session;
  await session.openPage();
  await session.ipc('update_plugin_manual_license', { id: (await session.stored('Plug 02')).id, licenseType: 'serial', serialNumber: 'KEY-2' });
  await session.ipc('create_tag', { name: 'Mix', color: '#E74C3C' });
  await session.openPage();
  const panel = page.getByTestId('details-panel');
  const sidebar = page.getByRole('navigation', { name: 'Sidebar' });

  // Opens the dialog from `opener` with Enter, walks it with Tab, closes it with Escape.
  async function walk(opener, dialog, where) {
    await opener.focus();
    await page.keyboard.press('Enter');
    await dialog.waitFor();
    assert.ok((await focusIn(dialog)).inside, `${where}: the focus moved into the dialog`);
    await tabStaysInside(page, dialog, where);
    await session.shot(where.replaceAll(' ', '-'));
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.ok(await hasFocus(opener), `${where}: the focus is back on the control that opened it`);
  }

  await t.test('the dialogs of the sidebar and the toolbar', async () => {
    const before = session.calls.length;
    await walk(sidebar.getByRole('button', { name: 'About' }), page.getByRole('dialog', { name: 'About' }), 'about');
    await walk(page.getByRole('button', { name: 'Import List' }), page.getByRole('dialog', { name: 'Import Plugin List' }), 'import list');
    await walk(sidebar.getByRole('button', { name: 'Settings' }), page.getByRole('dialog', { name: 'Settings' }), 'settings');
    // Nothing behind the dialogs answered a key: no refresh, for one.
    await session.callsSeen();
    assert.deepEqual(session.calls.slice(before).map((call) => call.name), ['get_bin_stats_command']);
  });

  await t.test('a question over a dialog gives the focus back to the dialog', async () => {
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await sidebar.getByRole('button', { name: 'Settings' }).click();
    await walk(settings.getByRole('button', { name: 'Reset Vosterly' }), page.getByRole('alertdialog', { name: 'Reset Vosterly' }), 'reset question');
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
  });

  await t.test('the dialogs of the details panel and the list', async () => {
    await session.row('Plug 02').click();
    await walk(panel.getByRole('button', { name: 'Disable Plugin' }), page.getByRole('dialog', { name: 'Disable Plugin' }), 'disable question');
    await walk(panel.getByRole('button', { name: 'Uninstall...' }), page.getByRole('dialog', { name: 'Uninstall Plug 02' }), 'uninstall');
    await walk(panel.getByRole('radio', { name: 'Free' }), page.getByRole('dialog', { name: 'Change License Type' }), 'license question');
    await session.row('Plug 03').getByRole('checkbox').click();
    await walk(page.getByRole('button', { name: 'Disable Selected', exact: true }), page.getByRole('dialog', { name: 'Disable Plugins' }), 'bulk question');
    await session.row('Plug 03').getByRole('checkbox').click();
    assert.equal((await session.stored('Plug 02')).enabled, true, 'nothing was disabled');
  });

  await t.test('Escape closes a menu, then the panel beside it', async () => {
    for (const [button, menu] of [
      [page.getByRole('button', { name: 'Sort: Name' }), page.getByRole('menu', { name: 'Sort' })],
      [page.getByRole('button', { name: 'Tags', exact: true }), page.getByRole('menu', { name: 'Tags' })],
      [panel.getByRole('button', { name: 'Tag', exact: true }), page.getByRole('menu', { name: 'Add tag' })],
    ]) {
      await button.click();
      await menu.waitFor();
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      assert.equal(await panel.count(), 1, 'the panel stays while a menu closes');
      assert.ok(await hasFocus(button), 'the focus is back on the menu button');
    }
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
  });

  await t.test("a row opened by keyboard hands the focus to its details, and gets it back", async () => {
    const row = session.row('Plug 02');
    await row.focus();
    await page.keyboard.press('Enter');
    await panel.getByTestId('details-name').filter({ hasText: 'Plug 02' }).waitFor();
    assert.ok((await focusIn(panel)).inside, 'the focus is in the panel');
    await page.keyboard.press('Tab');
    assert.ok(await hasFocus(panel.getByRole('button', { name: 'Close details' })), "one Tab reaches the panel's first control");
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    assert.ok(await hasFocus(row), 'the focus is back on the row');
  });

  await t.test('the Quick Cleanup information', async () => {
    await sidebar.getByRole('button', { name: 'Manage' }).click();
    await page.getByRole('navigation', { name: 'Manage Plugins' }).getByRole('button', { name: 'Duplicate Finder' }).click();
    await page.getByRole('button', { name: 'Scan for Duplicates' }).click();
    await page.getByText('No Duplicates Found').waitFor({ timeout: 30000 });
    await walk(page.getByRole('button', { name: 'Quick Cleanup info' }), page.getByRole('dialog', { name: 'Quick Cleanup' }), 'quick cleanup info');
  });

  assert.deepEqual(session.pageErrors, []);
});

// A click as the Mac's web view makes it: the button clicked does not take the focus, which stays
// where the keyboard left it.
async function clickKeepingFocus(page, target) {
  await page.evaluate(() => document.addEventListener('mousedown', (event) => event.preventDefault(), { capture: true, once: true }));
  await target.click();
}

test('Enter and Space pressed while a dialog is open act inside it, never behind it', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, {
    library: NAMES.slice(0, 6).map((name) => ({ name, format: 'VST3', manufacturer: 'Acme' })),
    shotPrefix: 'keyboard-behind',
    viewport: { width: 900, height: 600 },
  });
  const { page } = session;
  await session.openPage();
  const refresh = page.getByRole('button', { name: 'Refresh Plugins' });
  const panel = page.getByTestId('details-panel');

  const dialogs = [
    {
      name: 'Settings',
      open: () => clickKeepingFocus(page, page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Settings' })),
      dialog: page.getByRole('dialog', { name: 'Settings' }),
      // The calls a key may send, the dialog's own: its bin's figures as it opens, its saving.
      own: ['get_bin_stats_command', 'save_bin_path_setting', 'save_custom_folders_setting', 'save_plugin_paths_setting', 'save_plugin_path_types_setting'],
      // No click beside it closes it, so the pointer can try for what is behind it.
      clickBeside: true,
    },
    {
      name: 'the Disable Plugin question',
      setUp: () => session.row('Plug 02').click(),
      open: () => clickKeepingFocus(page, panel.getByRole('button', { name: 'Disable Plugin' })),
      dialog: page.getByRole('dialog', { name: 'Disable Plugin' }),
      // None: the focus it takes and brings back rests on its Cancel, so a key answers no.
      own: [],
      // A click beside it answers no.
      clickBeside: false,
    },
  ];
  // Ways the focus could be left behind the dialog, or be taken there while it is open.
  const moves = [
    { how: 'opened over the focus on Refresh Plugins', move: async () => {} },
    { how: 'the focus put on Refresh Plugins behind it', move: () => refresh.focus() },
    { how: 'Tab and Shift+Tab round it and past its ends', move: (dialog, where) => tabStaysInside(page, dialog, where) },
    // The click lands on the dialog's backdrop, which leaves the focus on no control at all.
    {
      how: 'a click where Refresh Plugins is',
      clickBeside: true,
      move: async () => {
        const { x, y, width, height } = await refresh.boundingBox();
        await page.mouse.click(x + width / 2, y + height / 2);
      },
    },
  ];

  for (const { name, setUp, open, dialog, own, clickBeside } of dialogs) {
    await t.test(name, async () => {
      await setUp?.();
      for (const { how, move, clickBeside: byPointer } of moves.filter((entry) => clickBeside || !entry.clickBeside)) {
        for (const key of ['Enter', ' ']) {
          const where = `${name}, ${how}, ${key === ' ' ? 'Space' : key}`;
          const before = session.calls.length;
          await refresh.focus();
          await open();
          await dialog.waitFor();
          await move(dialog, where);
          const focus = await focusIn(dialog);
          const onNothing = await page.evaluate(() => document.activeElement === document.body);
          assert.ok(focus.inside || (byPointer && onNothing), `${where}: the focus is on ${focus.on}`);
          await page.keyboard.press(key);
          await session.callsSeen();
          const sent = session.calls.slice(before).map((call) => call.name);
          assert.deepEqual(sent.filter((call) => !own.includes(call)), [], `${where}: the key sent calls that are not the dialog's own`);
          if (await dialog.count()) {
            assert.ok((await focusIn(dialog)).inside || (byPointer && onNothing), `${where}: the focus left the dialog`);
            await page.keyboard.press('Escape');
          }
          await dialog.waitFor({ state: 'detached' });
        }
      }
    });
  }
  assert.equal((await session.stored('Plug 02')).enabled, true, 'nothing was disabled');
  assert.deepEqual(session.pageErrors, []);
});
