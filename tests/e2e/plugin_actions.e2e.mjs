// One plug-in at a time: the list row's switch, the details panel's disable (asked first) and
// enable, reveal and move, each against the real commands and the bundles on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, startSession, writeBundle } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

test('switch, disable, enable, reveal and move one plug-in', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'actions' });
  const { page, home } = session;
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  const vst3 = path.join(home, 'Library/Audio/Plug-Ins/VST3');
  const echo = path.join(vst3, 'Echo Delay.vst3');
  const panel = page.getByTestId('details-panel');

  await t.test("the row's switch renames the bundle without opening the panel", async () => {
    await session.row('Echo Delay').getByRole('switch').click();
    await session.banner('Successfully disabled Echo Delay');
    assert.ok(existsSync(`${echo}.disabled`) && !existsSync(echo));
    assert.equal(await session.row('Echo Delay').getByRole('switch').getAttribute('aria-checked'), 'false');
    assert.equal(await panel.count(), 0);
    assert.equal((await session.stored('Echo Delay')).path, `${echo}.disabled`);
    await session.shot('switched-off');
    // The last banner's clearing would take the next one's with it (each clears whatever shows).
    await session.bannerGone();
    await session.row('Echo Delay').getByRole('switch').click();
    await session.banner('Successfully enabled Echo Delay');
    assert.ok(existsSync(echo));
  });

  await t.test('the panel asks before disabling: cancel changes nothing, yes disables', async () => {
    await session.row('Echo Delay').click();
    await panel.getByRole('button', { name: 'Disable Plugin' }).click();
    const dialog = page.getByRole('dialog', { name: 'Disable Plugin' });
    const asked = session.calls.length;
    await dialog.getByText('Are you sure you want to disable Echo Delay?').waitFor();
    assert.match(await dialog.innerText(), /This will:\n• Rename the plugin file by adding '\.disabled' suffix/);
    await session.shot('disable-question');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.ok(existsSync(echo));
    assert.deepEqual(session.calls.slice(asked), []);

    const before = session.calls.length;
    await session.bannerGone();
    await panel.getByRole('button', { name: 'Disable Plugin' }).click();
    await page.getByRole('dialog', { name: 'Disable Plugin' }).getByRole('button', { name: 'Disable Plugin' }).click();
    await session.banner('Successfully disabled Echo Delay');
    assert.equal(session.calls.slice(before).filter((call) => call.name === 'toggle_plugin').length, 1);
    assert.ok(existsSync(`${echo}.disabled`));
    // The panel stays open on the disabled plug-in.
    assert.equal(await panel.getByTestId('status-chip').textContent(), 'Disabled');
    assert.equal(await panel.getByTestId('details-path').textContent(), `${echo}.disabled`);

    // Enabling asks nothing and closes the panel.
    await session.bannerGone();
    await panel.getByRole('button', { name: 'Enable Plugin' }).click();
    await session.banner('Successfully enabled Echo Delay');
    await panel.waitFor({ state: 'detached' });
    assert.ok(existsSync(echo));
  });

  await t.test('a cancelled question calls nothing', async () => {
    await session.row('Vital').click();
    const before = session.calls.length;
    await panel.getByRole('button', { name: 'Disable Plugin' }).click();
    // A click beside the card answers no as well.
    await page.mouse.click(5, 5);
    await page.getByRole('dialog', { name: 'Disable Plugin' }).waitFor({ state: 'detached' });
    assert.deepEqual(session.calls.slice(before).map((call) => call.name), []);
  });

  await t.test("the catalogue's shop box and its link", async () => {
    const shop = panel.getByRole('region', { name: 'Shop Info' });
    await shop.getByText('Current Price').waitFor();
    assert.equal(await shop.getByText('Free', { exact: true }).count(), 1);
    await shop.getByRole('button', { name: 'Shop Link' }).click();
    await eventually(() => session.calls.some((call) => call.name === 'shell.open'), { message: 'the shop link' });
    assert.deepEqual(session.calls.find((call) => call.name === 'shell.open').args, { path: 'https://vital.audio/' });
  });

  await t.test('reveal hands the path to the file manager', async () => {
    await panel.getByRole('button', { name: 'Reveal in Finder' }).click();
    const vital = path.join(home, 'Library/Audio/Plug-Ins/Components/Vital.component');
    await eventually(() => session.toolCalls('vosterly-reveal').length > 0, { message: 'the reveal' });
    assert.deepEqual(session.toolCalls('vosterly-reveal'), [['-R', vital]]);
  });

  await t.test('a move puts the bundle in the folder and the list shows it there', async () => {
    await session.row('Echo Delay').click();
    await panel.getByRole('button', { name: 'Move Plugin...' }).click();
    const field = panel.getByPlaceholder('/Library/Audio/Plug-Ins/...');
    assert.match(await panel.getByTestId('move-form').innerText(), /"~\/" stands for your home folder/);
    // Blanks alone move nothing and keep the box open.
    await field.fill('   ');
    await panel.getByRole('button', { name: 'Move', exact: true }).click();
    assert.equal(await panel.getByTestId('move-form').count(), 1);
    const target = path.join(vst3, 'Moved');
    await session.bannerGone();
    const before = session.calls.length;
    await field.fill(`  ${target} `);
    await panel.getByRole('button', { name: 'Move', exact: true }).click();
    assert.equal(await panel.getByTestId('move-form').count(), 0);
    await eventually(async () => (await session.row('Echo Delay').innerText()).includes(`${target}/Echo Delay.vst3`), { message: 'the row at its new place' });
    // The stored list shows it there: no scan of the disk, and no banner about the move.
    await page.getByTestId('rescan-overlay').waitFor({ state: 'detached' });
    await session.callsSeen();
    const scans = session.calls.slice(before).filter((call) => call.name === 'scan_plugins');
    assert.deepEqual(scans.map((call) => call.args), [{ forceRescan: false, forceRematch: false }]);
    assert.equal(await page.getByTestId('result-banner').count(), 0);
    assert.ok(existsSync(path.join(target, 'Echo Delay.vst3')) && !existsSync(echo));
    assert.equal(await session.row('Echo Delay').count(), 1);
    // The row followed the bundle, so the panel stays open on the same plug-in at its new place.
    await eventually(async () => (await panel.innerText()).includes(`${target}/Echo Delay.vst3`), { message: 'the panel at the new place' });
    await session.shot('moved');
  });

  await t.test('a refresh finds a new bundle and says what it found', async () => {
    // The move's scan has ended: its overlay is gone.
    await page.getByTestId('rescan-overlay').waitFor({ state: 'detached' });
    writeBundle(home, { name: 'Fresh Comp', format: 'VST', manufacturer: 'Acme' });
    await page.getByRole('button', { name: 'Refresh Plugins' }).click();
    await session.banner('Found 1 new plugins', { tone: 'green' }).catch(async (error) => {
      await session.shot('refresh-failed');
      throw new Error(`${error.message}\nThe page shows:\n${await page.locator('body').innerText()}\nLast calls: ${JSON.stringify(session.calls.slice(-6))}`);
    });
    await session.row('Fresh Comp').waitFor();
    await page.getByTestId('rescan-overlay').waitFor({ state: 'detached' });
    // The first refresh's clearings, some still to come once its banner has gone, would each
    // empty the banner whatever it shows by then; the page loaded again has none of them left,
    // so what the second refresh says stays for its own time.
    await session.openPage();
    await page.getByRole('button', { name: 'Refresh Plugins' }).click();
    await session.banner('No changes found - your plugin list is up to date', { tone: 'yellow' });
    await page.getByTestId('rescan-overlay').waitFor({ state: 'detached' });
    await session.shot('refreshed');
  });

  await t.test('a search that finds nothing says what to do', async () => {
    await page.getByRole('searchbox', { name: 'Search plugins' }).fill('no such plugin');
    await page.getByTestId('plugin-list-empty').getByText('Try adjusting your filters or click Rescan to search for plugins', { exact: true }).waitFor();
    await page.getByRole('searchbox', { name: 'Search plugins' }).fill('');
  });

  assert.deepEqual(session.pageErrors, []);
  assert.ok(session.serveRunning(), session.serveErrors());
});
