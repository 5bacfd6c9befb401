// Ticked plug-ins: the bulk buttons that fit the ticks, disable behind its question, enable
// without one, and uninstall behind the native question, into the bin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

test('bulk disable, enable and uninstall', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'bulk' });
  const { page, home } = session;
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  const vst3 = path.join(home, 'Library/Audio/Plug-Ins/VST3');
  const tick = (name) => session.row(name).getByRole('checkbox').click();
  const button = (name) => page.getByRole('button', { name, exact: true });
  // A bulk button counts the outcomes of its actions; a flash comes in the same update as its
  // outcome, so once the count has grown the button shows what the outcome made of it.
  const outcomes = async (title) => Number(await page.locator(`button[title="${title}"]`).getAttribute('data-outcomes'));
  const outcome = (title, count) => page.locator(`button[title="${title}"][data-outcomes="${count}"]`).waitFor();

  await t.test('the bulk buttons follow the ticks', async () => {
    assert.equal(await button('Disable Selected').count(), 0);
    await tick('Chorus Six');
    assert.deepEqual([await button('Disable Selected').count(), await button('Enable Selected').count()], [0, 1]);
    await tick('Echo Delay');
    assert.deepEqual([await button('Disable Selected').count(), await button('Enable Selected').count()], [1, 1]);
    await tick('Chorus Six');
    assert.deepEqual([await button('Disable Selected').count(), await button('Enable Selected').count()], [1, 0]);
    assert.equal(await button('Export List (Selected)').count(), 1);
  });

  await t.test('disable asks first; its yes disables the ticked ones', async () => {
    await tick('Vital');
    const before = await outcomes('Disable Selected');
    await button('Disable Selected').click();
    const dialog = page.getByRole('dialog', { name: 'Disable Plugins' });
    await dialog.getByText('Are you sure you want to disable 2 plugin(s)?').waitFor();
    await session.shot('disable-question');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await outcome('Disable Selected', before + 1);
    assert.ok(existsSync(path.join(vst3, 'Echo Delay.vst3')));
    assert.deepEqual([await button('Success!').count(), await button('Disable Selected').count()], [0, 1]);

    await button('Disable Selected').click();
    await page.getByRole('dialog', { name: 'Disable Plugins' }).getByRole('button', { name: 'Disable Selected' }).click();
    await session.banner('Successfully disabled 2 plugin(s)');
    assert.ok(existsSync(path.join(vst3, 'Echo Delay.vst3.disabled')));
    assert.ok(existsSync(path.join(home, 'Library/Audio/Plug-Ins/Components/Vital.component.disabled')));
    assert.equal((await session.stored('Vital')).enabled, false);
    assert.equal(await page.getByTestId('select-all').getAttribute('aria-checked'), 'false');
    await session.shot('disabled');
  });

  await t.test('enable needs no question', async () => {
    // The last banner's clearing would take this one's with it (each clears whatever shows).
    await page.getByTestId('result-banner').waitFor({ state: 'detached' });
    await tick('Echo Delay');
    await button('Enable Selected').click();
    await session.banner('Successfully enabled 1 plugin(s)');
    assert.ok(existsSync(path.join(vst3, 'Echo Delay.vst3')));
    assert.equal(await page.getByRole('dialog').count(), 0);
  });

  await t.test('uninstall asks natively; no keeps everything, yes moves the ticked ones to the bin', async () => {
    await tick('Echo Delay');
    await tick('bass Warmer');
    session.answerDialogs(false);
    const before = await outcomes('Uninstall Selected');
    await button('Uninstall Selected').click();
    await eventually(() => session.dialogs.length > 0, { message: 'the question' });
    assert.deepEqual(session.dialogs.at(-1), { type: 'confirm', message: 'Are you sure you want to delete 2 plugin(s)? This cannot be undone.' });
    // A no is no success: once it is in, the button says what it did before.
    await outcome('Uninstall Selected', before + 1);
    assert.equal(await button('Success!').count(), 0);
    assert.equal(await button('Uninstall Selected').count(), 1);
    assert.ok(existsSync(path.join(vst3, 'Echo Delay.vst3')));
    assert.equal(await session.row('Echo Delay').count(), 1);

    session.answerDialogs(true);
    await button('Uninstall Selected').click();
    await session.banner('Successfully deleted 2 plugin(s)', { red: true });
    assert.equal(await session.row('Echo Delay').count(), 0);
    assert.equal(await session.row('bass Warmer').count(), 0);
    assert.ok(!existsSync(path.join(vst3, 'Echo Delay.vst3')));
    const bin = readdirSync(path.join(home, 'Documents/vosterly.bin'));
    assert.equal(bin.length, 2);
    assert.ok(bin.some((entry) => entry.endsWith('_Echo Delay.vst3')), bin.join(', '));
    assert.equal(await session.stored('Echo Delay'), undefined);
    assert.equal(await page.getByTestId('plugin-count').textContent(), '3');
    await session.shot('uninstalled');
  });

  assert.deepEqual(session.pageErrors, []);
});

// Echo Verb in two formats, so the duplicate finder can bin one; Chorus Six disabled.
const DUPLICATE_LIBRARY = [
  { name: 'Echo Verb', format: 'AU', manufacturer: 'Acme', identifier: 'com.acme.echoverb' },
  { name: 'Echo Verb', format: 'VST3', manufacturer: 'Acme', identifier: 'com.acme.echoverb' },
  { name: 'Vital', format: 'AU', manufacturer: 'Vital Audio' },
  { name: 'Bass Warmer', format: 'VST', manufacturer: 'Fuzzbox' },
  { name: 'Chorus Six', format: 'VST3', manufacturer: 'retrotone', disabled: true },
];

test('the ticks hold only listed plug-ins, and a bulk question counts what it will change', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: DUPLICATE_LIBRARY, shotPrefix: 'bulk-truth' });
  const { page } = session;
  await session.openPage();
  const auEcho = session.row('Echo Verb').filter({ has: page.getByText('AU', { exact: true }) });
  const tick = (row) => row.getByRole('checkbox').click();
  const button = (name) => page.getByRole('button', { name, exact: true });
  const manage = page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' });

  await t.test('a plug-in the duplicate finder bins leaves the ticks', async () => {
    await tick(auEcho);
    await tick(session.row('Vital'));
    await manage.click();
    await page.getByRole('navigation', { name: 'Manage Plugins' }).getByRole('button', { name: 'Duplicate Finder' }).click();
    await page.getByRole('button', { name: 'Scan for Duplicates' }).click();
    await page.getByText('Found 2 duplicates across 1 plugin groups').waitFor({ timeout: 30000 });
    session.answerDialogs(true);
    await page.getByRole('button', { name: 'Delete Others' }).click();
    await page.getByText('No Duplicates Found').waitFor({ timeout: 30000 });
    await manage.click();
    await eventually(async () => (await session.rowNames()).length === 4, { message: 'the reloaded list' });
    // One of the two ticked plug-ins is left: the header box says some, not none or all.
    assert.equal(await page.getByTestId('select-all').getAttribute('aria-checked'), 'mixed');
    await session.shot('after-duplicate-removal');
    session.answerDialogs(false);
    await button('Uninstall Selected').click();
    await eventually(() => session.dialogs.length === 2, { message: 'the question' });
    assert.equal(session.dialogs.at(-1).message, 'Are you sure you want to delete 1 plugin(s)? This cannot be undone.');
    await tick(session.row('Vital'));
    assert.equal(await page.getByTestId('bulk-actions').count(), 0, 'no bulk buttons with nothing ticked');
  });

  await t.test('bulk disable asks about every ticked plug-in, a disabled one too', async () => {
    await tick(session.row('Vital'));
    await tick(session.row('Bass Warmer'));
    await tick(session.row('Chorus Six'));
    await button('Disable Selected').click();
    const dialog = page.getByRole('dialog', { name: 'Disable Plugins' });
    await dialog.getByText('Are you sure you want to disable 3 plugin(s)?').waitFor();
    await session.shot('disable-question');
    await dialog.getByRole('button', { name: 'Disable Selected' }).click();
    await session.banner('Successfully disabled 2 plugin(s)');
    assert.deepEqual([(await session.stored('Vital')).enabled, (await session.stored('Bass Warmer')).enabled], [false, false]);
  });

  assert.deepEqual(session.pageErrors, []);
});
