// The Manage view's overview and disk-usage pane on a fixture library whose sizes the test
// knows: the figures the page draws are those of the files on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';
import { bundleBytes } from './on_disk.mjs';

const MIB = 1024 * 1024;
const LIBRARY = [
  { name: 'Big Synth', format: 'VST3', manufacturer: 'Acme', size: 3 * MIB },
  { name: 'Small Delay', format: 'VST3', manufacturer: 'Acme', size: 100_000 },
  { name: 'Vital', format: 'AU', manufacturer: 'Vital Audio', size: MIB },
  { name: 'Reverb Hall', format: 'AAX', manufacturer: 'Roomworks', size: 2 * MIB },
];

const sizeText = (bytes) => (bytes < MIB ? `${(bytes / 1024).toFixed(1)} KB` : `${(bytes / MIB).toFixed(1)} MB`);

test('overview and disk usage show the library as it is on disk', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'manage' });
  const { page, bundles } = session;
  const sizes = bundles.map(bundleBytes);
  const total = sizes.reduce((a, b) => a + b, 0);
  await session.openPage();
  await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();

  await t.test('the overview leads to the panes and gives the total', async () => {
    assert.equal(await page.getByTestId('overview-total').innerText(), sizeText(total));
    for (const card of [
      'Duplicate Plugins Find and remove duplicate plugin installations',
      'License Types Import iLok licenses to automatically label plugins',
      `Total Disk Usage ${sizeText(total)} across all plugins`,
    ]) {
      await page.getByRole('button', { name: card, exact: true }).waitFor();
    }
    await session.shot('overview');
  });

  await t.test('the disk-usage pane', async () => {
    await page.getByRole('button', { name: /^Total Disk Usage/ }).click();
    assert.equal(await page.getByTestId('disk-total').innerText(), sizeText(total));

    const formatRows = await page.getByTestId('format-row').evaluateAll((rows) =>
      rows.map((row) => [row.querySelector('span').textContent, row.querySelector('[data-percent]').dataset.percent, row.lastElementChild.textContent]),
    );
    const byFormat = { VST3: sizes[0] + sizes[1], AU: sizes[2], AAX: sizes[3] };
    assert.deepEqual(
      new Map(formatRows.map(([format, percent, text]) => [format, [percent, text]])),
      new Map(Object.entries(byFormat).map(([format, bytes]) => [format, [((bytes / total) * 100).toFixed(1), sizeText(bytes)]])),
    );

    const vendors = await page.getByTestId('vendor-row').evaluateAll((rows) => rows.map((row) => row.innerText.split('\n').filter(Boolean)));
    assert.deepEqual(vendors, [
      ['Acme', sizeText(sizes[0] + sizes[1]), '2 plugins'],
      ['Roomworks', sizeText(sizes[3]), '1 plugins'],
      ['Vital Audio', sizeText(sizes[2]), '1 plugins'],
    ]);
    const vendorBars = await page.getByTestId('vendor-row').locator('[data-percent]').evaluateAll((bars) => bars.map((bar) => bar.dataset.percent));
    assert.equal(vendorBars[0], '100.0', 'the largest vendor fills its bar');
    assert.equal(vendorBars[1], ((sizes[3] / (sizes[0] + sizes[1])) * 100).toFixed(1));

    const largest = await page.getByTestId('largest-row').evaluateAll((rows) => rows.map((row) => row.innerText.split('\n').filter(Boolean)));
    assert.deepEqual(largest, [
      ['1.', 'VST3', 'Big Synth', 'Acme', sizeText(sizes[0])],
      ['2.', 'AAX', 'Reverb Hall', 'Roomworks', sizeText(sizes[3])],
      ['3.', 'AU', 'Vital', 'Vital Audio', sizeText(sizes[2])],
      ['4.', 'VST3', 'Small Delay', 'Acme', sizeText(sizes[1])],
    ]);
    await session.shot('disk-usage');
  });

  await t.test('closing the Manage view forgets the pane', async () => {
    const manage = page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' });
    await manage.click();
    await page.locator('[data-testid="plugin-row"]').first().waitFor();
    await manage.click();
    await page.getByRole('heading', { name: 'Plugin Management Overview' }).waitFor();
  });

  assert.deepEqual(session.pageErrors, []);
});
