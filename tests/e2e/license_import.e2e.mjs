// The licence import pane against the real import: a licence list matched to a plug-in of the
// library, whose row then carries the iLok badge, a file of the wrong name refused in the page,
// and the file chosen by keyboard alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, eventually, startSession } from './harness.mjs';
import { query } from './database.mjs';

const LIBRARY = [
  { name: 'Echo Delay', format: 'VST3', manufacturer: 'Acme' },
  { name: 'Vital', format: 'AU', manufacturer: 'Vital Audio' },
];

// The licence manager's export: a title line, a header row, then one licence a row; the name
// is column 1, the publisher column 2, the licence's id column 17.
function licenceRow({ name, publisher, id }) {
  const cells = Array.from({ length: 18 }, () => '');
  Object.assign(cells, { 1: name, 2: publisher, 5: '2024-01-15', 6: 'Permanent', 10: 'Computer', 11: 'me', 17: id });
  return cells.map((cell) => `"${cell}"`).join(',');
}
const CSV = [
  'iLok License Manager export',
  Array.from({ length: 18 }, (_, i) => `Column ${i}`).join(','),
  licenceRow({ name: 'Echo Delay', publisher: 'Acme', id: 'LIC-1' }),
  licenceRow({ name: 'Nothing Alike Here', publisher: 'Zzz Corp', id: 'LIC-2' }),
].join('\r\n');

test('a licence list is imported and its match labels the plug-in', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'licences' });
  const { page, home } = session;
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  const manage = page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' });
  await manage.click();
  await page.getByRole('navigation', { name: 'Manage Plugins' }).getByRole('button', { name: 'License Types' }).click();
  const input = page.locator('#csv-file-input');

  await t.test('a file whose name does not end in .csv is refused before anything is sent', async () => {
    await input.setInputFiles({ name: 'licences.CSV', mimeType: 'text/csv', buffer: Buffer.from(CSV) });
    await page.getByRole('alert').filter({ hasText: 'Please select a CSV file' }).waitFor();
    assert.ok(!session.calls.some((call) => call.name === 'import_ilok_csv'));
    await session.shot('wrong-name');
    await page.getByRole('button', { name: 'Dismiss error' }).click();
  });

  await t.test('a licence list is matched, stored and shown', async () => {
    await input.setInputFiles({ name: 'licences.csv', mimeType: 'text/csv', buffer: Buffer.from(CSV) });
    const result = page.getByTestId('import-result');
    await result.waitFor({ timeout: 30000 });
    assert.match(await result.innerText(), /Import completed successfully!\s+1 out of 2 plugins were matched and labeled/);
    const call = session.calls.find((c) => c.name === 'import_ilok_csv');
    assert.equal(call.args.csvContent, CSV, 'the file is sent whole, as it is');
    const stored = query(home, "SELECT name, license_info FROM plugins WHERE license_info IS NOT NULL");
    assert.equal(stored.length, 1);
    assert.equal(stored[0].name, 'Echo Delay');
    assert.equal(JSON.parse(stored[0].license_info).id, 'LIC-1');
    await session.shot('imported');

    // The list was reloaded with the licence: Echo Delay's row carries the badge.
    await manage.click();
    await eventually(async () => (await session.row('Echo Delay').innerText()).includes('iLok'), { message: 'the iLok badge' });
    assert.ok(!(await session.row('Vital').innerText()).includes('iLok'));
    await session.shot('badge');
  });

  await t.test('"Choose CSV File" is reached with Tab and opens the chooser with Enter', async () => {
    // Waited for from the start: the browser hands choosers to the test only once it is told to,
    // which must be done before the key is pressed.
    const chooser = page.waitForEvent('filechooser');
    await manage.click();
    const entry = page.getByRole('navigation', { name: 'Manage Plugins' }).getByRole('button', { name: 'License Types' });
    await entry.click();
    const choose = page.getByRole('button', { name: 'Choose CSV File' });
    await entry.focus();
    for (let presses = 0; presses < 5 && !(await choose.evaluate((button) => button === document.activeElement)); presses++) {
      await page.keyboard.press('Tab');
    }
    assert.ok(await choose.evaluate((button) => button === document.activeElement), 'Tab reaches the button');
    const before = session.calls.filter((call) => call.name === 'import_ilok_csv').length;
    await page.keyboard.press('Enter');
    await (await chooser).setFiles({ name: 'again.csv', mimeType: 'text/csv', buffer: Buffer.from(CSV) });
    await page.getByTestId('import-result').waitFor({ timeout: 30000 });
    assert.equal(session.calls.filter((call) => call.name === 'import_ilok_csv').length, before + 1);
  });

  assert.deepEqual(session.pageErrors, []);
});
