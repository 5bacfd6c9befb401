// The duplicate finder against the real search and removal: the groups of a fixture library,
// the marks it starts with, its sorts and filter, a quick cleanup the user cancels, and the
// marked members of one group moved into the bin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, startSession } from './harness.mjs';
import { query } from './database.mjs';
import { bundleBytes } from './on_disk.mjs';

// Echo Verb in three formats under one identifier; Tape Saturator in two formats under two
// identifiers, found by its name; Vital alone.
const LIBRARY = [
  { name: 'Echo Verb', format: 'AU', manufacturer: 'Acme', identifier: 'com.acme.echoverb', size: 2_048, modified: new Date(2024, 0, 2, 10, 0) },
  { name: 'Echo Verb', format: 'VST3', manufacturer: 'Acme', identifier: 'com.acme.echoverb', size: 3_072, modified: new Date(2024, 2, 4, 9, 0) },
  { name: 'Echo Verb', format: 'VST', manufacturer: 'Acme', identifier: 'com.acme.echoverb', size: 1_024, modified: new Date(2023, 5, 1, 12, 0) },
  { name: 'Tape Saturator', format: 'AAX', manufacturer: 'Tapeworks', identifier: 'com.tapeworks.sat.aax', size: 10_000 },
  { name: 'Tape Saturator', format: 'VST3', manufacturer: 'Tapeworks', identifier: 'com.tapeworks.sat', size: 20_000 },
  { name: 'Vital', format: 'AU', manufacturer: 'Vital Audio', size: 5_000 },
];

// The pane's own size form: two decimals at most, no trailing zeros.
const kilobytes = (bytes) => `${Number((bytes / 1024).toFixed(2))} KB`;

test('find duplicates, mark them, and move the marked ones into the bin', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'duplicates' });
  const { page, home, bundles } = session;
  const [echoAu, echoVst3, echoVst, tapeAax] = bundles;
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();
  await page.getByRole('navigation', { name: 'Manage Plugins' }).getByRole('button', { name: 'Duplicate Finder' }).click();
  await page.getByText('Scan your plugin directories to find duplicate installations across different formats (AU, VST, VST3).').waitFor();
  await page.getByRole('button', { name: 'Scan for Duplicates' }).click();
  await page.getByText('Found 5 duplicates across 2 plugin groups').waitFor({ timeout: 30000 });
  const groupCards = page.getByTestId('duplicate-group');
  const groupNames = async () => (await groupCards.evaluateAll((cards) => cards.map((card) => card.querySelector('button span span').textContent)));

  await t.test('the report and the marks it starts with', async () => {
    assert.equal(await page.getByTestId('figure-total').innerText(), '5');
    assert.equal(await page.getByTestId('figure-scanned').innerText(), '6');
    assert.match(await page.getByTestId('figure-time').innerText(), /^\d+\.\ds$/);
    assert.deepEqual(await groupNames(), ['Echo Verb', 'Tape Saturator']);
    const echo = groupCards.nth(0);
    const echoBytes = [echoAu, echoVst3, echoVst].map(bundleBytes);
    assert.match(await echo.innerText(), new RegExp(`3 duplicates • Confidence: 100%\\s+${kilobytes(echoBytes[0] + echoBytes[1] + echoBytes[2])}`));
    assert.match(await groupCards.nth(1).innerText(), /2 duplicates • Confidence: 80%/);
    await echo.getByRole('button', { expanded: false }).click();
    const members = echo.getByTestId('duplicate-member');
    const verdicts = await members.evaluateAll((rows) => rows.map((row) => [row.innerText.match(/\b(AU|VST3|VST)\b/)[0], /Will Delete/.test(row.innerText) ? 'delete' : 'keep']));
    // The newest copy is kept.
    assert.deepEqual(Object.fromEntries(verdicts), { AU: 'delete', VST3: 'keep', VST: 'delete' });
    assert.match(await members.nth(0).innerText(), new RegExp(`Modified: 1/2/2024[\\s\\S]*Size: ${kilobytes(echoBytes[0])}`));
    assert.match(await echo.innerText(), /Marked for deletion: 2 \/ 3/);
    // Keep the VST as well.
    await echo.getByRole('checkbox', { name: 'Mark Echo Verb (VST) for deletion' }).click();
    assert.match(await echo.innerText(), /Marked for deletion: 1 \/ 3/);
    await session.shot('marked');
  });

  await t.test('sorting and filtering by format', async () => {
    await page.getByRole('button', { name: 'Count' }).click();
    assert.deepEqual(await groupNames(), ['Echo Verb', 'Tape Saturator']);
    await page.getByRole('button', { name: /^Count/ }).click();
    assert.deepEqual(await groupNames(), ['Tape Saturator', 'Echo Verb']);
    await page.getByRole('button', { name: 'Filter by Format' }).click();
    await page.getByTestId('format-filter').getByRole('button', { name: 'AAX' }).click();
    assert.deepEqual(await groupNames(), ['Tape Saturator']);
    assert.match(await page.getByTestId('duplicate-summary').innerText(), /\(filtered: 1 groups\)/);
    await session.shot('filtered');
    await page.getByRole('button', { name: 'Clear filters' }).click();
    assert.deepEqual(await groupNames(), ['Echo Verb', 'Tape Saturator']);
  });

  await t.test('a quick cleanup the user cancels changes nothing', async () => {
    session.answerDialogs(false);
    await page.getByRole('button', { name: 'Delete Others' }).click();
    const question = await eventually(() => session.dialogs.find((d) => d.type === 'confirm'), { message: 'the question' });
    assert.match(question.message, /You are about to move 3 duplicate plugin\(s\) to the Vosterly bin and keep only VST3 formats\.\n\nPlugins to be moved:\nEcho Verb \(AU\)\nEcho Verb \(VST\)\nTape Saturator \(AAX\)\n/);
    await page.getByText('Found 5 duplicates across 2 plugin groups').waitFor();
    assert.ok(!session.calls.some((call) => call.name === 'delete_duplicates_by_format'));
    for (const bundle of bundles) assert.ok(existsSync(bundle), `${bundle} is still there`);
  });

  await t.test('the marked member of a group goes into the bin', async () => {
    session.answerDialogs(true);
    await groupCards.nth(0).getByRole('button', { name: 'Delete Marked' }).click();
    const question = await eventually(() => session.dialogs.filter((d) => d.type === 'confirm')[1], { message: 'the question' });
    assert.equal(question.message, 'Are you sure you want to delete 1 duplicate plugin(s)? This will move plugins to the trash.');
    await page.getByText('Found 4 duplicates across 2 plugin groups').waitFor({ timeout: 30000 });
    const removal = session.calls.find((call) => call.name === 'delete_selected_duplicates');
    assert.equal(removal.args.groupIndex, 0);
    assert.equal(removal.args.keepIds.length, 2);

    assert.ok(!existsSync(echoAu));
    for (const bundle of [echoVst3, echoVst, tapeAax]) assert.ok(existsSync(bundle));
    const binned = readdirSync(path.join(home, 'Documents/vosterly.bin'));
    assert.equal(binned.length, 1);
    assert.match(binned[0], /^\d{8}_\d{6}_Echo Verb\.component$/);
    assert.deepEqual(query(home, `SELECT deleted_at IS NOT NULL AS gone FROM plugins WHERE path = '${echoAu.replaceAll("'", "''")}'`), [{ gone: 1 }]);
    await session.shot('after-removal');

    // The page's own list was reloaded: the binned copy is no longer listed.
    await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();
    await eventually(async () => (await session.rowNames()).filter((name) => name === 'Echo Verb').length === 2, { message: 'the reloaded list' });
  });

  assert.deepEqual(session.pageErrors, []);
});
