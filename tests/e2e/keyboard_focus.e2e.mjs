// The page by keyboard where an action takes away what had the focus, at the window's default
// and smallest sizes: the Tags menu's Tab stops hold no delete and Delete on an entry is the
// keyboard's delete; the three menus answer the arrow keys, Home and End; Escape closes a form
// in the details panel before the panel; a dialog whose focused control goes keeps the focus;
// and after choosing in a menu, taking a tag off, a bulk action or an uninstall the focus is
// where the keyboard left off, never on the page's body.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, startSession } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];
const NAMES = Array.from({ length: 6 }, (_, i) => `Plug ${String(i + 1).padStart(2, '0')}`);
const TAGS = [
  { name: 'CPU Heavy', color: '#E74C3C' },
  { name: 'Mix', color: '#3498DB' },
  { name: 'Vocals', color: '#2ECC71' },
];

// What has the focus: its accessible name (or first text), its role, and whether it is the body.
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    return {
      body: !element || element === document.body,
      role: element?.getAttribute('role') ?? element?.tagName.toLowerCase(),
      name: (element?.getAttribute('aria-label') ?? element?.textContent ?? '').trim().slice(0, 60),
    };
  });
}

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);

async function freshSession(t, size, prefix) {
  const session = await startSession(t, {
    library: [
      ...NAMES.map((name) => ({ name, format: 'VST3', manufacturer: 'Acme' })),
      { name: 'Quiet One', format: 'VST3', manufacturer: 'Acme', disabled: true },
      { name: 'Quiet Two', format: 'VST3', manufacturer: 'Acme', disabled: true },
    ],
    files: { 'Documents/vosterly.bin/20240101_120001_Loose.vst': 'y'.repeat(536) },
    shotPrefix: `${prefix}-${size.width}`,
    viewport: size,
  });
  await session.openPage();
  // Only the test's own tags, not the ones a new library starts with.
  for (const tag of (await session.ipc('get_tags')).tags) await session.ipc('delete_tag', { tagId: tag.id });
  const tags = {};
  for (const tag of TAGS) tags[tag.name] = await session.ipc('create_tag', tag);
  const plug02 = await session.stored('Plug 02');
  for (const name of ['Mix', 'Vocals']) await session.ipc('add_tag_to_plugin', { pluginId: plug02.id, tagId: tags[name].id });
  await session.ipc('update_plugin_manual_license', { id: plug02.id, licenseType: 'serial', serialNumber: 'KEY-2' });
  await session.openPage();
  return session;
}

for (const size of SIZES) {
  const at = (where) => `${size.width} x ${size.height}: ${where}`;

  test(`menus by keyboard at ${size.width} x ${size.height}`, async (t) => {
    if (browserMissing()) return t.skip('chromium is not installed');
    const session = await freshSession(t, size, 'keyboard-menus');
    const { page } = session;
    const panel = page.getByTestId('details-panel');
    const tagsButton = page.getByRole('button', { name: 'Tags', exact: true });
    const tagsMenu = page.getByRole('menu', { name: 'Tags' });

    await t.test('Tab through the Tags menu never stops on a delete; Delete on an entry deletes that tag', async () => {
      await tagsButton.focus();
      await page.keyboard.press('Enter');
      await tagsMenu.waitFor();
      const stops = [];
      for (let press = 0; press < 8; press++) {
        await page.keyboard.press('Tab');
        const now = await focused(page);
        if (!(await tagsMenu.evaluate((menu) => menu.contains(document.activeElement)))) break;
        stops.push(now.name);
      }
      assert.deepEqual(stops, ['All Plugins', 'CPU Heavy', 'Mix', 'Vocals', 'Create...'], at('the Tab stops of the menu'));

      const entry = tagsMenu.getByRole('menuitem', { name: 'CPU Heavy' });
      assert.equal(await entry.getAttribute('aria-keyshortcuts'), 'Delete', at('the entry names its key'));
      await entry.focus();
      await page.keyboard.press('Delete');
      await tagsMenu.getByRole('menuitem', { name: 'CPU Heavy' }).waitFor({ state: 'detached' });
      const { tags } = await session.ipc('get_tags');
      assert.deepEqual(tags.map((tag) => tag.name), ['Mix', 'Vocals'], at('the one tag deleted'));
      assert.ok(await hasFocus(tagsMenu.getByRole('menuitem', { name: 'Mix' })), at('the focus is on the entry in its place'));
      assert.equal(await tagsMenu.count(), 1, at('the menu stays open'));

      // The pointer's "X" is there under the pointer, and deletes at once.
      const mix = tagsMenu.getByRole('menuitem', { name: 'Mix' });
      const remover = tagsMenu.getByRole('button', { name: 'Delete tag Vocals' });
      assert.equal(await remover.evaluate((x) => getComputedStyle(x).opacity), '0', at('the X is hidden away from the pointer'));
      await tagsMenu.getByRole('menuitem', { name: 'Vocals' }).hover();
      await eventually(async () => (await remover.evaluate((x) => getComputedStyle(x).opacity)) === '1', { message: 'the X under the pointer' });
      await session.shot('x-under-pointer');
      await remover.click();
      await remover.waitFor({ state: 'detached' });
      assert.deepEqual((await session.ipc('get_tags')).tags.map((tag) => tag.name), ['Mix']);
      await mix.focus();
      await page.keyboard.press('Escape');
      await tagsMenu.waitFor({ state: 'detached' });
    });

    await t.test('ArrowDown, ArrowUp, Home and End move through Sort, Tags and "Add tag"; Escape goes back to the button', async () => {
      await session.row('Plug 05').click();
      await panel.waitFor();
      for (const [button, menu, first, last] of [
        [page.getByRole('button', { name: 'Sort: Name' }), page.getByRole('menu', { name: 'Sort' }), 'Name ↑', 'License'],
        [tagsButton, tagsMenu, 'All Plugins', 'Create...'],
        [panel.getByRole('button', { name: 'Tag', exact: true }), page.getByRole('menu', { name: 'Add tag' }), 'Mix', 'Create...'],
      ]) {
        const label = await button.innerText();
        const where = (what) => at(`${label}: ${what}`);
        await button.focus();
        await page.keyboard.press('ArrowDown');
        await menu.waitFor();
        assert.equal((await focused(page)).name, first, where('ArrowDown on the button opens at the first entry'));
        await page.keyboard.press('ArrowUp');
        assert.equal((await focused(page)).name, last, where('ArrowUp from the first goes round to the last'));
        await page.keyboard.press('Home');
        assert.equal((await focused(page)).name, first, where('Home'));
        await page.keyboard.press('End');
        assert.equal((await focused(page)).name, last, where('End'));
        await page.keyboard.press('ArrowDown');
        assert.equal((await focused(page)).name, first, where('ArrowDown from the last goes round to the first'));
        if (first !== 'Mix') {
          await page.keyboard.press('ArrowDown');
          assert.notEqual((await focused(page)).name, first, where('ArrowDown moves on'));
        }
        assert.equal((await focused(page)).role, 'menuitem', where('the focus is on an entry'));
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });
        assert.ok(await hasFocus(button), where('Escape goes back to the button'));
        assert.equal(await panel.count(), 1, where('the panel stays'));
        await page.keyboard.press('ArrowUp');
        await menu.waitFor();
        assert.equal((await focused(page)).name, last, where('ArrowUp on the button opens at the last entry'));
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });
      }
    });

    await t.test('choosing in a menu by keyboard leaves the focus on its button', async () => {
      const sortButton = page.getByRole('button', { name: /^Sort: / });
      await sortButton.focus();
      await page.keyboard.press('Enter');
      await page.getByRole('menu', { name: 'Sort' }).getByRole('menuitem', { name: 'Size' }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Sort: Size' }).waitFor();
      assert.ok(await hasFocus(sortButton), at(`after choosing a sort the focus is on ${JSON.stringify(await focused(page))}`));

      await tagsButton.focus();
      await page.keyboard.press('Enter');
      await tagsMenu.getByRole('menuitem', { name: 'Mix' }).focus();
      await page.keyboard.press('Enter');
      const chosen = page.getByRole('button', { name: 'Mix', exact: true });
      await chosen.waitFor();
      assert.ok(await hasFocus(chosen), at(`after choosing a tag the focus is on ${JSON.stringify(await focused(page))}`));
      await page.keyboard.press('Enter');
      await tagsMenu.getByRole('menuitem', { name: 'All Plugins' }).focus();
      await page.keyboard.press('Enter');
      await tagsButton.waitFor();
      assert.ok(await hasFocus(tagsButton), at('after All Plugins the focus is on "Tags"'));

      // A tag created in the menu by keyboard: the form goes, the focus to "Create..." in its place.
      await tagsButton.focus();
      await page.keyboard.press('ArrowUp');
      assert.equal((await focused(page)).name, 'Create...');
      await page.keyboard.press('Enter');
      await page.keyboard.type('Drums');
      await page.keyboard.press('Enter');
      await tagsMenu.getByRole('menuitem', { name: 'Drums' }).waitFor();
      await tagsMenu.getByTestId('tag-create-form').waitFor({ state: 'detached' });
      assert.ok(await hasFocus(tagsMenu.getByRole('menuitem', { name: 'Create...' })), at(`after creating a tag the focus is on ${JSON.stringify(await focused(page))}`));
      await page.keyboard.press('Escape');
      await tagsMenu.waitFor({ state: 'detached' });

      // The panel's menu: adding a tag by keyboard leaves the focus on "Tag".
      const addButton = panel.getByRole('button', { name: 'Tag', exact: true });
      await addButton.focus();
      await page.keyboard.press('ArrowDown');
      assert.equal((await focused(page)).name, 'Drums');
      await page.keyboard.press('Enter');
      await panel.getByTestId('tag-chip').filter({ hasText: 'Drums' }).waitFor();
      await page.getByRole('menu', { name: 'Add tag' }).waitFor({ state: 'detached' });
      assert.ok(await hasFocus(addButton), at(`after adding a tag the focus is on ${JSON.stringify(await focused(page))}`));
    });
    assert.deepEqual(session.pageErrors, []);
  });

  test(`the focus after an action, forms and dialogs at ${size.width} x ${size.height}`, async (t) => {
    if (browserMissing()) return t.skip('chromium is not installed');
    const session = await freshSession(t, size, 'keyboard-after');
    const { page, home } = session;
    const panel = page.getByTestId('details-panel');

    await t.test('a tag taken off with Enter on its "×" hands the focus to the next chip, then to "Tag"', async () => {
      await session.row('Plug 02').click();
      await panel.getByTestId('details-name').filter({ hasText: 'Plug 02' }).waitFor();
      await panel.getByRole('button', { name: 'Remove tag Mix' }).focus();
      await page.keyboard.press('Enter');
      await panel.getByRole('button', { name: 'Remove tag Mix' }).waitFor({ state: 'detached' });
      assert.ok(await hasFocus(panel.getByRole('button', { name: 'Remove tag Vocals' })), at(`the focus is on ${JSON.stringify(await focused(page))}`));
      await page.keyboard.press('Enter');
      await panel.getByRole('button', { name: 'Remove tag Vocals' }).waitFor({ state: 'detached' });
      assert.ok(await hasFocus(panel.getByRole('button', { name: 'Tag', exact: true })), at(`the focus is on ${JSON.stringify(await focused(page))}`));
    });

    await t.test('Escape closes the Move form as its Cancel would, then the panel', async () => {
      await panel.getByRole('button', { name: 'Move Plugin...' }).click();
      const field = panel.getByPlaceholder('/Library/Audio/Plug-Ins/...');
      await field.fill(path.join(home, 'Elsewhere'));
      await page.keyboard.press('Escape');
      await panel.getByTestId('move-form').waitFor({ state: 'detached' });
      assert.equal(await panel.count(), 1, at('the panel stays'));
      assert.ok(await hasFocus(panel.getByRole('button', { name: 'Move Plugin...' })), at('the focus is back on "Move Plugin..."'));
      await panel.getByRole('button', { name: 'Move Plugin...' }).click();
      assert.equal(await field.inputValue(), '', at('the typed folder is gone, as Cancel leaves it'));
      await page.keyboard.press('Escape');
      await panel.getByTestId('move-form').waitFor({ state: 'detached' });
      await session.callsSeen();
      assert.ok(!session.calls.some((call) => call.name === 'move_plugin'), at('nothing was moved'));
    });

    await t.test('Escape drops a licence key being edited, then closes the panel', async () => {
      const before = session.calls.length;
      await panel.getByRole('button', { name: 'Edit license key' }).click();
      const key = panel.locator('#license-key');
      await key.focus();
      await key.press('End');
      await page.keyboard.type('-CHANGED');
      assert.equal(await key.inputValue(), 'KEY-2-CHANGED');
      await page.keyboard.press('Escape');
      await panel.getByRole('button', { name: 'Edit license key' }).waitFor();
      assert.equal(await panel.count(), 1, at('the panel stays'));
      assert.equal(await key.inputValue(), 'KEY-2', at('the stored key is back'));
      assert.equal(await key.getAttribute('readonly'), '', at('the key is no longer being edited'));
      await page.keyboard.press('Escape');
      await panel.waitFor({ state: 'detached' });
      await session.callsSeen();
      assert.ok(!session.calls.slice(before).some((call) => call.name === 'update_plugin_manual_license'), at('no key was saved'));
      assert.equal((await session.stored('Plug 02')).manual_license?.serial_number ?? 'KEY-2', 'KEY-2');
    });

    await t.test('an uninstall that closes the panel leaves the focus on the row in its place', async () => {
      await session.row('Plug 03').click();
      await panel.getByTestId('details-name').filter({ hasText: 'Plug 03' }).waitFor();
      await panel.getByRole('button', { name: 'Uninstall...' }).click();
      const dialog = page.getByRole('dialog', { name: 'Uninstall Plug 03' });
      await dialog.getByText('No leftover files found.').waitFor();
      await dialog.getByRole('button', { name: 'Uninstall', exact: true }).focus();
      await page.keyboard.press('Enter');
      await panel.waitFor({ state: 'detached' });
      await session.row('Plug 03').waitFor({ state: 'detached' });
      await eventually(async () => !(await focused(page)).body, { message: 'a focus after the uninstall' }).catch(() => {});
      const now = await focused(page);
      assert.deepEqual([now.body, now.name], [false, 'Plug 04'], at(`the focus is on ${JSON.stringify(now)}`));
    });

    await t.test('a bulk action leaves the focus on the list header', async () => {
      for (const { ticked, button, answers, outcome, red } of [
        { ticked: ['Quiet One', 'Quiet Two'], button: 'Enable Selected', answers: [], outcome: 'Successfully enabled 2 plugin(s)', red: false },
        // Uninstalling asks in the native panel first, and reports in the red banner.
        { ticked: ['Plug 05', 'Plug 06'], button: 'Uninstall Selected', answers: [true], outcome: 'Successfully deleted 2 plugin(s)', red: true },
      ]) {
        for (const name of ticked) await session.row(name).getByRole('checkbox').click();
        session.answerDialogs(...answers);
        // An earlier banner's clearing would take this one's with it (each clears whatever shows).
        await session.bannerGone({ red });
        await page.getByRole('button', { name: button }).focus();
        await page.keyboard.press('Enter');
        await session.banner(outcome, { red });
        await page.getByTestId('bulk-actions').waitFor({ state: 'detached' });
        assert.ok(await hasFocus(page.getByTestId('select-all')), at(`after ${button} the focus is on ${JSON.stringify(await focused(page))}`));
      }
    });

    await t.test('the import dialog hands the focus from "Import" to its result\'s "Done"', async () => {
      const list = path.join(home, 'list.csv');
      writeFileSync(list, 'Name,Type,Publisher,Version,Authentication,License Key,Tags\n"Plug 01",VST3,"Acme",1.0.0,"License Key","K-1","Mix"\n');
      await page.getByRole('button', { name: 'Import List' }).click();
      const dialog = page.getByRole('dialog', { name: 'Import Plugin List' });
      session.answerDialogs(list);
      await dialog.getByRole('button', { name: 'Click to select CSV file' }).click();
      await dialog.getByText('list.csv').first().waitFor();
      await dialog.getByRole('button', { name: 'Import', exact: true }).focus();
      await page.keyboard.press('Enter');
      await dialog.getByText('Import Complete').waitFor();
      const done = dialog.getByRole('button', { name: 'Done' });
      await eventually(() => hasFocus(done), { message: 'the focus on Done' }).catch(() => {});
      assert.ok(await hasFocus(done), at(`the focus is on ${JSON.stringify(await focused(page))}`));
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
    });

    await t.test('emptying the bin in Settings keeps the focus in the dialog', async () => {
      await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Settings' }).click();
      const dialog = page.getByRole('dialog', { name: 'Settings' });
      // The file put there before the start, and the two plug-ins uninstalled above.
      await eventually(async () => /^3 items/.test(await dialog.getByTestId('bin-stats').innerText()), { message: 'bin statistics' });
      await dialog.getByRole('button', { name: 'Empty Bin' }).click();
      session.answerDialogs(true);
      await dialog.getByRole('button', { name: 'Okay, continue emptying bin' }).focus();
      await page.keyboard.press('Enter');
      await eventually(async () => /^0 items/.test(await dialog.getByTestId('bin-stats').innerText()), { message: 'the emptied bin' });
      await dialog.getByRole('button', { name: 'Okay, continue emptying bin' }).waitFor({ state: 'detached' });
      const inside = await dialog.evaluate((element) => element.contains(document.activeElement));
      assert.ok(inside, at(`the focus is on ${JSON.stringify(await focused(page))}`));
      // From there the keyboard goes on inside the dialog.
      await page.keyboard.press('Tab');
      assert.ok(await dialog.evaluate((element) => element.contains(document.activeElement) && element !== document.activeElement), at('Tab reaches a control of the dialog'));
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    });
    assert.deepEqual(session.pageErrors, []);
  });
}
