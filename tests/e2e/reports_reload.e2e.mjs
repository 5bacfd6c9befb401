// The Manage view's disk usage follows the library as it is: after an uninstall, a bulk
// uninstall, a move out of the plug-in folders, a refresh that finds a new bundle and a duplicate
// removal, the overview's total and the disk-usage pane show the bundles still there, not the
// figures of the start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, startSession, writeBundle } from './harness.mjs';
import { bundleBytes } from './on_disk.mjs';

const KIB = 1024;
const LIBRARY = [
  { name: 'Keep Synth', format: 'VST3', manufacturer: 'Acme', size: 600 * KIB },
  { name: 'Solo Delay', format: 'VST3', manufacturer: 'Acme', size: 100 * KIB },
  { name: 'Bulk One', format: 'VST', manufacturer: 'Acme', size: 200 * KIB },
  { name: 'Bulk Two', format: 'AU', manufacturer: 'Acme', size: 300 * KIB },
  { name: 'Mover', format: 'VST3', manufacturer: 'Acme', size: 400 * KIB },
  { name: 'Twin', format: 'AU', manufacturer: 'Acme', size: 50 * KIB, identifier: 'com.acme.twin' },
  { name: 'Twin', format: 'VST3', manufacturer: 'Acme', size: 70 * KIB, identifier: 'com.acme.twin' },
];

const sizeText = (bytes) => (bytes < KIB * KIB ? `${(bytes / KIB).toFixed(1)} KB` : `${(bytes / (KIB * KIB)).toFixed(1)} MB`);

test('disk usage is loaded again after whatever removes, moves or finds plug-ins', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'reports' });
  const { page, home, bundles } = session;
  const bytes = new Map(bundles.map((bundle) => [bundle, bundleBytes(bundle)]));
  const onDisk = () => [...bytes].filter(([bundle]) => existsSync(bundle)).reduce((sum, [, size]) => sum + size, 0);
  const [, solo, , , mover, twinAu] = bundles;
  const moved = path.join(home, 'Elsewhere/Mover.vst3');
  await session.openPage();
  const sidebar = page.getByRole('navigation', { name: 'Sidebar' });
  const panel = page.getByTestId('details-panel');

  // Opens the Manage view, reads the total of the overview and of the disk-usage pane, and
  // goes back to the list.
  const totals = async () => {
    await sidebar.getByRole('button', { name: 'Manage' }).click();
    const overview = await page.getByTestId('overview-total').innerText();
    await page.getByRole('button', { name: /^Total Disk Usage/ }).click();
    const pane = await page.getByTestId('disk-total').innerText();
    await sidebar.getByRole('button', { name: 'Manage' }).click();
    await page.locator('[data-testid="plugin-row"]').first().waitFor();
    return { overview, pane };
  };
  // The figures are loaded again once the action is done, which is a moment after its banner.
  const expectTotals = async (what) => {
    const expected = sizeText(onDisk());
    let seen;
    await eventually(async () => {
      seen = await totals();
      return seen.overview === expected && seen.pane === expected;
    }, { message: `${what}: ${expected}` }).catch(() => assert.deepEqual(seen, { overview: expected, pane: expected }, what));
  };
  await expectTotals('at the start');

  await t.test('after uninstalling one plug-in', async () => {
    await session.row('Solo Delay').click();
    await panel.getByRole('button', { name: 'Uninstall...' }).click();
    const dialog = page.getByRole('dialog', { name: 'Uninstall Solo Delay' });
    await dialog.getByText('No leftover files found.').waitFor();
    await dialog.getByRole('button', { name: 'Uninstall', exact: true }).click();
    await session.banner('Successfully deleted Solo Delay', { red: true });
    assert.ok(!existsSync(solo));
    await expectTotals('after the uninstall');
  });

  await t.test('after uninstalling the ticked ones', async () => {
    await session.row('Bulk One').getByRole('checkbox').click();
    await session.row('Bulk Two').getByRole('checkbox').click();
    session.answerDialogs(true);
    // The last red banner's clearing would take this one's with it (each clears whatever shows).
    await session.bannerGone({ red: true });
    await page.getByRole('button', { name: 'Uninstall Selected' }).click();
    await session.banner('Successfully deleted 2 plugin(s)', { red: true });
    await expectTotals('after the bulk uninstall');
  });

  await t.test('after a move out of the plug-in folders, into "~/"', async () => {
    await session.row('Mover').click();
    await panel.getByRole('button', { name: 'Move Plugin...' }).click();
    await panel.getByPlaceholder('/Library/Audio/Plug-Ins/...').fill('~/Elsewhere');
    await panel.getByRole('button', { name: 'Move', exact: true }).click();
    // The stored list follows the row to its new place.
    await eventually(async () => (await session.row('Mover').innerText()).includes(moved), { message: 'the row at its new place' });
    assert.ok(existsSync(moved) && !existsSync(mover));
    // Still listed at its new place until a scan of the folders: the figures count it there.
    bytes.set(moved, bundleBytes(moved));
    await page.getByTestId('rescan-overlay').waitFor({ state: 'detached' });
    await expectTotals('after the move');
  });

  await t.test('after a refresh that finds a new bundle', async () => {
    const fresh = writeBundle(home, { name: 'Fresh Comp', format: 'VST', manufacturer: 'Acme', size: 800 * KIB });
    bytes.set(fresh, bundleBytes(fresh));
    // The refresh reads the folders: the plug-in moved out of them leaves the list.
    bytes.delete(moved);
    await page.getByRole('button', { name: 'Refresh Plugins' }).click();
    await session.row('Fresh Comp').waitFor();
    await page.getByTestId('rescan-overlay').waitFor({ state: 'detached' });
    await expectTotals('after the refresh');
  });

  await t.test("after the duplicates' removal", async () => {
    await sidebar.getByRole('button', { name: 'Manage' }).click();
    await page.getByRole('button', { name: 'Duplicate Finder' }).click();
    await page.getByRole('button', { name: 'Scan for Duplicates' }).click();
    await page.getByText('Found 2 duplicates across 1 plugin groups').waitFor({ timeout: 30000 });
    session.answerDialogs(true);
    await page.getByRole('button', { name: 'Delete Others' }).click();
    await page.getByText('No Duplicates Found').waitFor({ timeout: 30000 });
    assert.ok(!existsSync(twinAu));
    await sidebar.getByRole('button', { name: 'Manage' }).click();
    await page.locator('[data-testid="plugin-row"]').first().waitFor();
    await expectTotals('after the duplicate removal');
    await session.shot('after-all');
  });

  assert.deepEqual(session.pageErrors, []);
});
