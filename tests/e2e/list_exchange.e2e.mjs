// Exporting the list and importing it back: the file carries every plug-in's tags and licence
// data as the database has them, also for a plug-in whose record in the page came from a toggle
// (which answers no tags), and importing it restores what was lost since; the tags it makes show
// at once, without a reload of the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

const ilok = {
  id: 'L-1', name: 'Reverb Hall', publisher: 'Acme', license_type: 'Perpetual', deposit_date: '2024-01-05',
  activation_location: 'Laptop', user_name: 'sam', product_id: 'P-9',
};

test('export, then import back restoring tags and licences', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'exchange' });
  const { page, home } = session;
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();

  // Tags and licences as a user would have set them.
  const echo = await session.stored('Echo Delay');
  const reverb = await session.stored('Reverb Hall');
  const mix = await session.ipc('create_tag', { name: 'Mix', color: '#FFD700' });
  const bus = await session.ipc('create_tag', { name: 'Bus, Glue', color: '#E74C3C' });
  await session.ipc('add_tag_to_plugin', { pluginId: echo.id, tagId: mix.id });
  await session.ipc('add_tag_to_plugin', { pluginId: reverb.id, tagId: bus.id });
  await session.ipc('update_plugin_manual_license', { id: echo.id, licenseType: 'serial', serialNumber: 'KEY "42"' });
  await session.ipc('update_plugin_ilok_license', { id: reverb.id, license: ilok });

  // The page's record of Echo Delay is now what a toggle answered: no tags.
  await session.row('Echo Delay').getByRole('switch').click();
  await session.banner('Successfully disabled Echo Delay');
  // The last banner's clearing would take the next one's with it (each clears whatever shows).
  await session.bannerGone();

  const day = new Date().toISOString().slice(0, 10);
  const file = path.join(home, 'Downloads', `plugins-export-${day}.csv`);
  await page.getByRole('button', { name: 'Export List', exact: true }).click();
  await session.banner(`✓ CSV exported to ~/Downloads/plugins-export-${day}.csv`);
  await session.shot('exported');
  assert.ok(existsSync(file));
  const lines = readFileSync(file, 'utf8').split('\n');
  assert.equal(lines[0], 'Name,Type,Publisher,Version,Authentication,License Key,Tags');
  assert.equal(lines.length, 6);
  assert.ok(lines.includes('"Echo Delay",VST3,"Acme",2.1.0,"License Key","KEY ""42""","Mix"'), lines.join('\n'));
  assert.ok(lines.includes('"Reverb Hall",AAX,"Acme",3.0,"iLok","","Bus, Glue"'), lines.join('\n'));

  // Lost since: the tags and the key.
  await session.ipc('remove_tag_from_plugin', { pluginId: echo.id, tagId: mix.id });
  await session.ipc('remove_tag_from_plugin', { pluginId: reverb.id, tagId: bus.id });
  await session.ipc('clear_plugin_manual_license', { id: echo.id });

  await t.test('a file that is no list is refused before anything is imported', async () => {
    const other = path.join(home, 'other.csv');
    writeFileSync(other, 'a;b;c\n1;2;3\n');
    await page.getByRole('button', { name: 'Import List' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import Plugin List' });
    session.answerDialogs(other);
    await dialog.getByRole('button', { name: 'Click to select CSV file' }).click();
    await dialog.getByText('Invalid CSV format. Please ensure this is a Vosterly export file with the correct column headers.').waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Import', exact: true }).isDisabled(), true);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  await t.test('the exported file puts everything back', async () => {
    await page.getByRole('button', { name: 'Import List' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import Plugin List' });
    // Opened again within its short while after closing, it shows the last file until it empties.
    await dialog.getByText('Click to select CSV file').waitFor();
    session.answerDialogs(file);
    await dialog.getByRole('button', { name: 'Click to select CSV file' }).click();
    await dialog.getByText(`plugins-export-${day}.csv`).first().waitFor();
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await dialog.getByText('Import Complete').waitFor();
    assert.match(await dialog.innerText(), /Imported Plugin Details: 5/);
    assert.doesNotMatch(await dialog.innerText(), /Failed/);
    assert.doesNotMatch(await dialog.innerText(), /Reload/);
    await session.shot('imported');
    await session.bannerGone();
    await dialog.getByRole('button', { name: 'Done' }).click();
    await session.banner('Successfully imported data for 5 plugins');
    // "Bus" and "Glue" are new, made by the import.
    await page.getByRole('button', { name: 'Tags' }).click();
    const menu = page.getByRole('menu', { name: 'Tags' });
    for (const name of ['Bus', 'Glue', 'Mix']) await menu.getByRole('menuitem', { name, exact: true }).waitFor();
    await page.getByRole('button', { name: 'Tags' }).click();

    const tags = await session.ipc('get_tags');
    const named = (id) => tags.tags.find((tag) => tag.id === id)?.name;
    assert.deepEqual((tags.plugin_tags[echo.id] ?? []).map(named), ['Mix']);
    // A tag name holding a comma comes back as two tags.
    assert.deepEqual((tags.plugin_tags[reverb.id] ?? []).map(named).sort(), ['Bus', 'Glue']);
    const echoNow = await eventually(() => session.stored('Echo Delay'));
    assert.deepEqual(echoNow.manual_license, { type: 'serial', serial_number: 'KEY "42"' });
    assert.deepEqual((await session.stored('Reverb Hall')).license_info, ilok);
    // The row's badge follows the reloaded list.
    await session.row('Echo Delay').getByTestId('license-badge').filter({ hasText: 'License Key' }).waitFor();
  });

  assert.deepEqual(session.pageErrors, []);
});

test('an export into a plug-in bundle or onto a named pipe is refused at once, and the page says why', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'exchange-refused' });
  const { page, home } = session;
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  const day = new Date().toISOString().slice(0, 10);
  const name = `plugins-export-${day}.csv`;
  const bundle = (await session.stored('Echo Delay')).path;
  const before = readdirSync(bundle, { recursive: true }).sort();
  const pipes = path.join(home, 'Pipes');
  mkdirSync(pipes);
  execFileSync('mkfifo', [path.join(pipes, name)]);

  async function exportInto(folder) {
    await page.getByRole('button', { name: 'Settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    session.answerDialogs(folder);
    await dialog.getByRole('button', { name: 'Browse export location' }).click();
    assert.equal(await dialog.getByTestId('export-path').innerText(), folder);
    await dialog.getByRole('button', { name: 'Save Settings' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Export List', exact: true }).click();
  }

  await exportInto(bundle);
  await session.banner(`Failed to save CSV: Failed to save CSV to ${bundle}/${name}: it lies inside the plug-in bundle ${bundle}`, { red: true });
  await session.shot('into-bundle');
  assert.deepEqual(readdirSync(bundle, { recursive: true }).sort(), before);

  await exportInto(pipes);
  await session.banner(`Failed to save CSV: Failed to save CSV to ${pipes}/${name}: a named pipe, not a file`, { red: true });
  await session.shot('onto-pipe');
  assert.deepEqual(session.pageErrors, []);
});
