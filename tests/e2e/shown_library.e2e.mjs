// What the page shows is what the library holds, at the window's default and smallest sizes: a
// refresh that no longer finds the plug-in of the details panel closes the panel; a list import
// closed with Escape or its close button, not "Done", shows the licences it stored; a good list
// chosen right after a refused one in the same dialog imports; and each Manage pane opens at its
// top, not where the last one was left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, startSession } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];

// Eight products in two formats each under one identifier, each from its own maker: the
// duplicate finder's report and the disk-usage pane are both taller than the window. Beside
// them, the plug-in the test's lists give licences to, and one the test takes off the disk.
const PRODUCTS = Array.from({ length: 8 }, (_, i) => ({ name: `Twin ${i + 1}`, maker: `Maker${i + 1}` }));
const LIBRARY = [
  ...PRODUCTS.flatMap(({ name, maker }, i) =>
    ['AU', 'VST3'].map((format) => ({ name, format, manufacturer: maker, identifier: `com.${maker.toLowerCase()}.twin`, size: (i + 1) * 10_000 })),
  ),
  { name: 'Key Holder', format: 'VST3', manufacturer: 'Acme' },
  { name: 'Gone Verb', format: 'VST3', manufacturer: 'Roomworks' },
];
const HEADER = 'Name,Type,Publisher,Version,Authentication,License Key,Tags';

for (const size of SIZES) {
  const at = (where) => `${size.width} x ${size.height}: ${where}`;

  test(`the page follows the library at ${size.width} x ${size.height}`, async (t) => {
    if (browserMissing()) return t.skip('chromium is not installed');
    const session = await startSession(t, { library: LIBRARY, shotPrefix: `shown-library-${size.width}`, viewport: size });
    const { page, home, bundles } = session;
    await session.openPage();
    const panel = page.getByTestId('details-panel');

    await t.test('a refresh that no longer finds the shown plug-in closes its panel', async () => {
      await session.row('Gone Verb').click();
      await panel.getByText('Gone Verb').first().waitFor();
      rmSync(bundles.at(-1), { recursive: true });
      await page.getByRole('button', { name: 'Refresh Plugins' }).click();
      await session.row('Gone Verb').waitFor({ state: 'detached' });
      await page.getByTestId('rescan-overlay').waitFor({ state: 'detached' });
      assert.equal(await panel.count(), 0, at('the panel of a plug-in no longer there is closed'));
      await session.shot('after-refresh');
    });

    // A list line naming Key Holder as the database has it, with this authentication and key.
    const holder = await session.stored('Key Holder');
    const listWith = (authentication, key) =>
      `${HEADER}\n"${holder.name}",${holder.format},"${holder.manufacturer}",${holder.version},"${authentication}","${key}",""`;
    const dialog = page.getByRole('dialog', { name: 'Import Plugin List' });
    // Imports the list, and ends the dialog with `close` once its result shows.
    async function importThenClose(file, text, close) {
      writeFileSync(file, text);
      await page.getByRole('button', { name: 'Import List' }).click();
      await dialog.getByText('Click to select CSV file').waitFor();
      session.answerDialogs(file);
      await dialog.getByRole('button', { name: 'Click to select CSV file' }).click();
      await dialog.getByText(path.basename(file)).first().waitFor();
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await dialog.getByText('Import Complete').waitFor();
      await close();
      await dialog.waitFor({ state: 'detached' });
    }
    const badge = (text) => session.row('Key Holder').getByTestId('license-badge').filter({ hasText: text });

    await t.test('a good list chosen right after a refused one in the same dialog is imported', async () => {
      const refused = path.join(home, 'other.csv');
      const good = path.join(home, 'keys.csv');
      writeFileSync(refused, 'a;b;c\n1;2;3\n');
      writeFileSync(good, listWith('License Key', 'K-1'));
      await page.getByRole('button', { name: 'Import List' }).click();
      session.answerDialogs(refused, good);
      await dialog.getByRole('button', { name: 'Click to select CSV file' }).click();
      await dialog.getByText('Invalid CSV format.', { exact: false }).waitFor();
      await dialog.getByRole('button', { name: /other\.csv/ }).click();
      await dialog.getByText('keys.csv').first().waitFor();
      assert.equal(await dialog.getByRole('alert').count(), 0, at('the refusal of the other file is gone'));
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await dialog.getByText('Imported Plugin Details: 1').waitFor();
      await session.shot('good-after-refused');
      await dialog.getByRole('button', { name: 'Done' }).click();
      await session.banner('Successfully imported data for 1 plugin');
      await badge('License Key').waitFor();
      await session.bannerGone();
    });

    await t.test('an import closed with Escape or its close button shows the licences it stored', async () => {
      await importThenClose(path.join(home, 'free.csv'), listWith('Free', ''), () => page.keyboard.press('Escape'));
      await badge('Free').waitFor();
      await importThenClose(path.join(home, 'key.csv'), listWith('License Key', 'K-2'), () => dialog.getByRole('button', { name: 'Close' }).click());
      await badge('License Key').waitFor();
      assert.deepEqual((await session.stored('Key Holder')).manual_license, { type: 'serial', serial_number: 'K-2' });
      assert.equal(await page.getByTestId('result-banner').count(), 0, at('closing is no "Done": it tells nothing'));
      await session.shot('import-closed');
    });

    await t.test('each Manage pane opens at its top', async () => {
      await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();
      const entries = page.getByRole('navigation', { name: 'Manage Plugins' });
      const pane = page.getByTestId('manage-pane');
      await entries.getByRole('button', { name: 'Duplicate Finder' }).click();
      await page.getByRole('button', { name: 'Scan for Duplicates' }).click();
      await page.getByText('Found 16 duplicates across 8 plugin groups').waitFor();
      // The user scrolls down the report.
      await page.getByTestId('duplicate-group').last().scrollIntoViewIfNeeded();
      assert.ok((await pane.evaluate((column) => column.scrollTop)) > 100, at('the report scrolls'));
      await entries.getByRole('button', { name: 'Disk Usage' }).click();
      const heading = page.getByRole('heading', { name: 'Disk Usage' });
      await heading.waitFor();
      assert.equal(await pane.evaluate((column) => column.scrollTop), 0, at('the disk-usage pane starts at its top'));
      const top = await pane.boundingBox();
      const headingBox = await heading.boundingBox();
      assert.ok(headingBox.y >= top.y && headingBox.y + headingBox.height <= top.y + top.height, at('its heading is in sight'));
      assert.ok(await page.getByTestId('disk-total').isVisible());
      await session.shot('disk-usage-at-top');
      // And back from the disk-usage pane scrolled to its end.
      await page.getByTestId('largest-row').last().scrollIntoViewIfNeeded();
      assert.ok((await pane.evaluate((column) => column.scrollTop)) > 100, at('the disk-usage pane scrolls'));
      await entries.getByRole('button', { name: 'Duplicate Finder' }).click();
      await page.getByRole('button', { name: 'Scan for Duplicates' }).waitFor();
      assert.equal(await pane.evaluate((column) => column.scrollTop), 0, at('the duplicate finder starts at its top'));
    });

    assert.deepEqual(session.pageErrors, []);
  });
}
