// The keyboard stays where the user is, at the window's default and smallest sizes: nothing
// behind the scan screen takes a key, and after the scan the focus is back on Refresh Plugins; a
// new search starts the list at its first row; the uninstall dialog draws where its focus is;
// Enter in the Move field moves; after a bulk uninstall that empties the list, the iLok import
// and a save that moves the bin, the focus is on the list or the control that started it, never
// on the page's body; Escape on the "Empty Bin" question closes only the question.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, holdNext, startSession } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];
const NAMES = [...Array.from({ length: 6 }, (_, i) => `Plug ${String(i + 1).padStart(2, '0')}`), 'Solo One', 'Solo Two'];

// The licence manager's export: a title line, a header row, then one licence a row.
const CSV = [
  'iLok License Manager export',
  Array.from({ length: 18 }, (_, i) => `Column ${i}`).join(','),
  Array.from({ length: 18 }, (_, i) => `"${{ 1: 'Plug 01', 2: 'Acme', 17: 'LIC-1' }[i] ?? ''}"`).join(','),
].join('\r\n');

// What has the focus, for a message.
const focusedName = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return 'the body';
    return `${element.tagName.toLowerCase()} "${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 40)}"`;
  });

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);

for (const size of SIZES) {
  const at = (where) => `${size.width} x ${size.height}: ${where}`;

  test(`the keyboard stays where the user is at ${size.width} x ${size.height}`, async (t) => {
    if (browserMissing()) return t.skip('chromium is not installed');
    const session = await startSession(t, {
      library: NAMES.map((name) => ({ name, format: 'VST3', manufacturer: 'Acme' })),
      files: { 'Documents/vosterly.bin/20240101_120001_Loose.vst': 'y'.repeat(536) },
      shotPrefix: `keyboard-kept-${size.width}`,
      viewport: size,
    });
    const { page, home } = session;
    await session.openPage();
    const refreshButton = page.getByRole('button', { name: 'Refresh Plugins' });
    const search = page.getByPlaceholder('Search plugins by name or manufacturer...');
    const panel = page.getByTestId('details-panel');
    const settingsButton = page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Settings' });
    const settings = page.getByRole('dialog', { name: 'Settings' });

    await t.test('no key reaches what the scan screen covers; after it the focus is on Refresh Plugins', async (step) => {
      const refresh = await holdNext(page, 'refresh_plugins');
      // Let go whatever happens, so that a failure here leaves no scan screen over the next steps.
      step.after(() => refresh.release());
      await refreshButton.focus();
      await page.keyboard.press('Enter');
      const overlay = page.getByTestId('rescan-overlay');
      await overlay.waitFor();
      await refresh.sent;
      await session.shot('scan-screen');
      for (let press = 0; press < 6; press++) {
        await page.keyboard.press('Tab');
        const where = await page.evaluate(() => {
          const active = document.activeElement;
          const overlay = document.querySelector('[data-testid="rescan-overlay"]');
          return !active || active === document.body || overlay.contains(active) ? 'covered' : active.outerHTML.slice(0, 80);
        });
        assert.equal(where, 'covered', at(`Tab ${press + 1} stays out of the page under the scan screen`));
      }
      const before = session.calls.length;
      await page.keyboard.press('Enter');
      await page.keyboard.press('Space');
      await session.callsSeen();
      assert.deepEqual(session.calls.slice(before).map((call) => call.name), [], at('Enter and Space under the scan screen call nothing'));
      assert.equal(await page.getByRole('dialog').count(), 0, at('no dialog opened under the scan screen'));
      refresh.release();
      await overlay.waitFor({ state: 'detached' });
      assert.ok(await hasFocus(refreshButton), at(`the focus is back on Refresh Plugins, not on ${await focusedName(page)}`));
    });

    await t.test('a new search starts the list at its first row', async () => {
      await session.row('Plug 01').focus();
      await page.keyboard.press('End');
      assert.ok(await hasFocus(session.row('Solo Two')), at('End goes to the last row'));
      await search.fill('Plug');
      await session.row('Solo Two').waitFor({ state: 'detached' });
      const stop = page.locator('[data-testid="plugin-row"][tabindex="0"]');
      assert.equal(await stop.getAttribute('aria-label'), 'Plug 01', at('the list\'s Tab stop is its first row'));
      await search.focus();
      for (let press = 0; press < 20 && !(await stop.evaluate((row) => row.contains(document.activeElement))); press++) {
        await page.keyboard.press('Tab');
      }
      assert.ok(await hasFocus(session.row('Plug 01')), at(`Tab into the list lands on its first row, not on ${await focusedName(page)}`));
      assert.equal(await page.getByTestId('plugin-scroller').evaluate((box) => box.scrollTop), 0, at('the list shows its first rows'));
      await search.fill('');
      await session.row('Solo Two').waitFor();
    });

    await t.test('the uninstall dialog draws a ring where its focus is', async (step) => {
      const dialog = page.getByRole('dialog', { name: 'Uninstall Plug 01' });
      // Closed whatever happens, so that a failure here leaves nothing over the next steps.
      step.after(async () => {
        if ((await dialog.count()) === 0) return;
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      });
      await session.row('Plug 01').click();
      await panel.getByTestId('details-name').filter({ hasText: 'Plug 01' }).waitFor();
      await panel.getByRole('button', { name: 'Uninstall...' }).focus();
      await page.keyboard.press('Enter');
      await dialog.waitFor();
      await dialog.getByText(/No leftover files found|related file/).first().waitFor();
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return { style: style.outlineStyle, width: parseFloat(style.outlineWidth), color: style.outlineColor, inDialog: Boolean(document.activeElement.closest('[role="dialog"]')) };
      });
      await session.shot('uninstall-focus');
      assert.ok(ring.inDialog, at('the focus is in the dialog'));
      assert.ok(ring.style !== 'none' && ring.width >= 1 && ring.color !== 'rgba(0, 0, 0, 0)', at(`a visible ring: ${JSON.stringify(ring)}`));
    });

    await t.test('Enter in the Move form\'s folder field moves the plug-in', async () => {
      await session.row('Plug 06').click();
      await panel.getByTestId('details-name').filter({ hasText: 'Plug 06' }).waitFor();
      await panel.getByRole('button', { name: 'Move Plugin...' }).click();
      const field = panel.getByPlaceholder('/Library/Audio/Plug-Ins/...');
      const target = path.join(home, 'Elsewhere');
      await field.fill(target);
      const moved = page.waitForRequest((request) => request.url().endsWith('/ipc/move_plugin'));
      await field.press('Enter');
      assert.deepEqual(JSON.parse((await moved).postData()).destinationPath, target, at('the typed folder is sent'));
      await page.getByTestId('rescan-overlay').waitFor({ state: 'detached' });
      await panel.getByText(path.join(target, 'Plug 06.vst3')).waitFor();
      assert.ok(existsSync(path.join(target, 'Plug 06.vst3')), at('the bundle is in the folder'));
      await panel.getByRole('button', { name: 'Close details' }).click();
      await panel.waitFor({ state: 'detached' });
    });

    await t.test('after a bulk uninstall that empties the list the focus is on the list', async () => {
      await search.fill('Solo');
      await session.row('Plug 01').waitFor({ state: 'detached' });
      await page.getByTestId('select-all').click();
      const uninstall = page.getByRole('button', { name: 'Uninstall Selected' });
      await uninstall.focus();
      session.answerDialogs(true);
      await page.keyboard.press('Enter');
      await page.getByTestId('plugin-list-empty').waitFor();
      await session.shot('emptied-list');
      const inList = await page.evaluate(() => document.activeElement !== document.body && document.activeElement.contains(document.querySelector('[data-testid="plugin-list-empty"]')));
      assert.ok(inList, at(`the focus is on the emptied list, not on ${await focusedName(page)}`));
      await search.fill('');
      await session.row('Plug 01').waitFor();
    });

    await t.test('Escape on the "Empty Bin" question closes only the question, and the next opening asks none', async () => {
      await settingsButton.click();
      await settings.waitFor();
      const emptyBin = settings.getByRole('button', { name: 'Empty Bin' });
      // What the bin holds: the file put there, and the plug-ins uninstalled above.
      const items = settings.getByText(/^[1-9]\d* items$/);
      await items.waitFor();
      await emptyBin.click();
      const warning = settings.getByText('⚠️ PERMANENTLY DELETE BIN CONTENTS');
      await warning.waitFor();
      await page.keyboard.press('Escape');
      await warning.waitFor({ state: 'detached' });
      assert.equal(await settings.count(), 1, at('the dialog stays open'));
      assert.ok(await hasFocus(emptyBin), at(`the focus is back on "Empty Bin", not on ${await focusedName(page)}`));
      await emptyBin.click();
      await warning.waitFor();
      await settings.getByRole('button', { name: 'Close settings' }).click();
      await settings.waitFor({ state: 'detached' });
      await settingsButton.click();
      await items.waitFor();
      assert.equal(await warning.count(), 0, at('the next opening shows no question'));
      assert.ok(!session.calls.some((call) => call.name === 'empty_bin_command'), at('nothing was emptied'));
      await page.keyboard.press('Escape');
      await settings.waitFor({ state: 'detached' });
    });

    await t.test('after Save Settings with a new bin folder the focus is back on Settings', async () => {
      await settingsButton.focus();
      await page.keyboard.press('Enter');
      await settings.waitFor();
      session.answerDialogs(`${home}/Backup/`);
      await settings.getByRole('button', { name: 'Browse bin location' }).click();
      await settings.getByTestId('bin-path').filter({ hasText: `${home}/Backup/vosterly.bin` }).waitFor();
      await settings.getByRole('button', { name: 'Save Settings' }).focus();
      await page.keyboard.press('Enter');
      await settings.waitFor({ state: 'detached' });
      assert.ok(existsSync(path.join(home, 'Backup/vosterly.bin/20240101_120001_Loose.vst')), at('the bin moved'));
      assert.ok(await hasFocus(settingsButton), at(`the focus is on Settings, not on ${await focusedName(page)}`));
    });

    await t.test('after the iLok import the focus is back on "Choose CSV File"', async () => {
      await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();
      await page.getByRole('navigation', { name: 'Manage Plugins' }).getByRole('button', { name: 'License Types' }).click();
      const choose = page.getByRole('button', { name: 'Choose CSV File' });
      const chooser = page.waitForEvent('filechooser');
      await choose.focus();
      await page.keyboard.press('Enter');
      await (await chooser).setFiles({ name: 'licences.csv', mimeType: 'text/csv', buffer: Buffer.from(CSV) });
      await page.getByTestId('import-result').waitFor();
      await session.shot('licence-import-done');
      assert.ok(await hasFocus(choose), at(`the focus is on "Choose CSV File", not on ${await focusedName(page)}`));
    });

    assert.deepEqual(session.pageErrors, []);
  });
}
