// The settings dialog against the real back end: an old stored value brought up to date, saves
// with and without moving the bin (the settings table and the files afterwards), a save the back
// end refuses, and emptying the bin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, startSession } from './harness.mjs';
import { execute, storedSettings } from './database.mjs';

const LIBRARY = [
  { name: 'Echo Delay', format: 'VST3', manufacturer: 'Acme', size: 4_000 },
  { name: 'Vital', format: 'AU', manufacturer: 'Vital Audio', size: 8_000 },
];
const STANDARD = [
  '/Library/Audio/Plug-Ins/Components',
  '/Library/Audio/Plug-Ins/VST',
  '/Library/Audio/Plug-Ins/VST3',
  '/Library/Application Support/Avid/Audio/Plug-Ins',
  '~/Library/Audio/Plug-Ins/Components',
  '~/Library/Audio/Plug-Ins/VST',
  '~/Library/Audio/Plug-Ins/VST3',
  '~/Library/Application Support/Avid/Audio/Plug-Ins',
];
const KEY = 'vosterly-settings';

async function openSettings(page) {
  await page.getByRole('button', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.waitFor();
  return dialog;
}

const storedPageSettings = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? 'null'), KEY);

// Two entries, as the bulk uninstall leaves them: a bundle folder and a loose file.
function fillBin(binFolder) {
  mkdirSync(path.join(binFolder, '20240101_120000_Old.vst3', 'Contents'), { recursive: true });
  writeFileSync(path.join(binFolder, '20240101_120000_Old.vst3', 'Contents', 'Info.plist'), 'x'.repeat(1_000));
  writeFileSync(path.join(binFolder, '20240101_120001_Loose.vst'), 'y'.repeat(536));
}

test('an old stored value is brought up to date when the page starts', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'settings-migration' });
  const { page } = session;
  await session.openPage();
  const old = {
    pluginPaths: [...STANDARD.filter((folder) => !folder.includes('Avid')), '/Volumes/Studio/VST', STANDARD[0]],
    exportPath: '~/Desktop',
    binPath: '~/Documents/vosterly.bin',
    confirmBeforeDelete: true,
    showDisabledPlugins: false,
  };
  await page.evaluate(([key, value]) => localStorage.setItem(key, JSON.stringify(value)), [KEY, old]);
  await page.reload();
  await page.locator('#vy-splash').waitFor({ state: 'detached', timeout: 60000 });

  assert.deepEqual(await storedPageSettings(page), {
    pluginPaths: [...STANDARD.filter((folder) => !folder.includes('Avid')), ...STANDARD.filter((folder) => folder.includes('Avid'))],
    exportPath: '~/Desktop',
    binPath: '~/Documents/vosterly.bin',
    customFolders: ['/Volumes/Studio/VST'],
    pluginPathTypes: Object.fromEntries(STANDARD.map((folder, i) => [folder, ['component', 'vst', 'vst3', 'aax'][i % 4]])),
  });
  const dialog = await openSettings(page);
  assert.deepEqual(await dialog.getByTestId('custom-folder').allInnerTexts(), ['/Volumes/Studio/VST']);
  assert.match(await dialog.getByTestId('location-box-AAX').innerText(), /Avid\/Audio\/Plug-Ins\s+System[\s\S]*~\/Library\/Application Support\/Avid/);
  assert.equal(await dialog.getByTestId('export-path').innerText(), '~/Desktop');
  await session.shot('dialog');
  assert.deepEqual(session.pageErrors, []);
});

test('saving, with and without moving the bin, and a save the back end refuses', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'settings-save' });
  const { page, home } = session;
  const extra = path.join(home, 'Extra Plugins');
  mkdirSync(extra, { recursive: true });
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();

  await t.test('a plain save stores every folder in the back end, then in the page', async () => {
    const dialog = await openSettings(page);
    session.answerDialogs(extra);
    await dialog.getByRole('button', { name: 'Add Custom Folder' }).click();
    await dialog.getByText('Custom folder added').waitFor();
    assert.deepEqual(await dialog.getByTestId('custom-folder').allInnerTexts(), [extra]);
    await session.shot('custom-folder-added');
    await dialog.getByRole('button', { name: 'Save Settings' }).click();
    await dialog.waitFor({ state: 'detached' });

    const stored = storedSettings(home);
    assert.deepEqual(JSON.parse(stored.customFolders), [extra]);
    assert.deepEqual(JSON.parse(stored.pluginPaths), STANDARD);
    assert.equal(JSON.parse(stored.pluginPathTypes)['~/Library/Audio/Plug-Ins/VST3'], 'vst3');
    assert.equal(stored.binPath, '~/Documents/vosterly.bin');
    assert.deepEqual((await storedPageSettings(page)).customFolders, [extra]);
    assert.ok(!session.calls.some((call) => call.name === 'move_bin_command'), 'an unchanged bin is not moved');
  });

  await t.test('a save the back end refuses is reported, keeps the dialog open and stores nothing in the page', async () => {
    // The database itself refuses the custom folders from now on.
    execute(home, "CREATE TRIGGER refuse_custom BEFORE INSERT ON settings WHEN NEW.key = 'customFolders' BEGIN SELECT RAISE(ABORT, 'custom folders are locked'); END");
    const before = await storedPageSettings(page);
    const dialog = await openSettings(page);
    await dialog.getByRole('button', { name: `Remove ${extra}` }).click();
    session.answerDialogs(true);
    await dialog.getByRole('button', { name: 'Save Settings' }).click();
    await eventually(() => session.dialogs.find((d) => d.type === 'alert'), { message: 'an alert' });
    assert.equal(session.dialogs.at(-1).message, 'Error saving settings: Failed to save setting: custom folders are locked');
    assert.ok(await dialog.isVisible(), 'the dialog stays open');
    assert.deepEqual(await dialog.getByTestId('custom-folder').allInnerTexts(), [], 'with the edit still in it');
    assert.deepEqual(await storedPageSettings(page), before);
    assert.deepEqual(JSON.parse(storedSettings(home).customFolders), [extra]);
    await session.shot('refused');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    execute(home, 'DROP TRIGGER refuse_custom');
  });

  await t.test('a new bin folder moves the bin before it is stored', async () => {
    const oldBin = path.join(home, 'Documents/vosterly.bin');
    fillBin(oldBin);
    const dialog = await openSettings(page);
    await eventually(async () => /^2 items/.test(await dialog.getByTestId('bin-stats').innerText()), { message: 'bin statistics' });
    assert.match(await dialog.getByTestId('bin-stats').innerText(), /1\.5 KB used/);
    session.answerDialogs(`${home}/Backup/`);
    await dialog.getByRole('button', { name: 'Browse bin location' }).click();
    assert.equal(await dialog.getByTestId('bin-path').innerText(), `${home}/Backup/vosterly.bin`);
    await dialog.getByRole('button', { name: 'Save Settings' }).click();
    await dialog.waitFor({ state: 'detached' });

    const newBin = path.join(home, 'Backup/vosterly.bin');
    assert.deepEqual(readdirSync(newBin).sort(), ['20240101_120000_Old.vst3', '20240101_120001_Loose.vst']);
    assert.ok(!existsSync(oldBin), 'the emptied old folder is gone');
    assert.equal(storedSettings(home).binPath, newBin);
    assert.equal((await storedPageSettings(page)).binPath, newBin);
    const order = session.calls.map((call) => call.name).filter((name) => name.startsWith('save_') || name === 'move_bin_command');
    assert.deepEqual(order.slice(-5), ['move_bin_command', 'save_bin_path_setting', 'save_custom_folders_setting', 'save_plugin_paths_setting', 'save_plugin_path_types_setting']);
  });

  await t.test('emptying the bin asks first, then deletes every entry of the stored bin', async () => {
    const dialog = await openSettings(page);
    const stats = dialog.getByTestId('bin-stats');
    await eventually(async () => /^2 items/.test(await stats.innerText()), { message: 'bin statistics' });
    await dialog.getByRole('button', { name: 'Empty Bin' }).click();
    const warning = dialog.getByRole('alert');
    assert.match(await warning.innerText(), /PERMANENTLY DELETE BIN CONTENTS[\s\S]*You are about to permanently delete 2 items \(1\.5 KB\)\. This action cannot be undone\./);
    await session.shot('empty-confirm');
    session.answerDialogs(true);
    await dialog.getByRole('button', { name: 'Okay, continue emptying bin' }).click();
    await eventually(() => session.dialogs.at(-1)?.message === 'Successfully emptied bin. Deleted 2 items.', { message: 'the emptied message' });
    // The page shows the new figures once its message has been answered.
    await eventually(async () => /^0 items\s+0 B used/.test(await stats.innerText()), { message: 'the emptied bin statistics' });
    assert.ok(await dialog.getByRole('button', { name: 'Empty Bin' }).isDisabled());
    assert.deepEqual(readdirSync(path.join(home, 'Backup/vosterly.bin')), []);
    await dialog.getByRole('button', { name: 'Close settings' }).click();
  });

  assert.deepEqual(session.pageErrors, []);
});

test('a bin inside a plug-in folder is refused, and the refusal is shown', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, shotPrefix: 'settings-bin-refused' });
  const { page, home } = session;
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  const vst3 = path.join(home, 'Library/Audio/Plug-Ins/VST3');
  const refusedBin = `${vst3}/vosterly.bin`;

  const dialog = await openSettings(page);
  session.answerDialogs(vst3);
  await dialog.getByRole('button', { name: 'Browse bin location' }).click();
  assert.equal(await dialog.getByTestId('bin-path').innerText(), refusedBin);
  session.answerDialogs(true);
  await dialog.getByRole('button', { name: 'Save Settings' }).click();
  const alert = await eventually(() => session.dialogs.find((d) => d.type === 'alert'), { message: 'an alert' });
  assert.equal(alert.message, `Error moving bin: Failed to move bin: ${refusedBin} cannot be the bin: it lies inside the plug-in folder ${vst3}`);
  await session.shot('refused');
  assert.ok(await dialog.isVisible(), 'the dialog stays open');
  assert.ok(!existsSync(refusedBin), 'no bin is made inside the plug-in folder');
  assert.equal(storedSettings(home).binPath, undefined, 'the back end keeps its own bin');
  assert.equal(await storedPageSettings(page), null, 'nor does the page store the refused settings');
  // What the Browse button offers for the bin is refused where it would be stored, too.
  assert.equal(await session.ipc('save_bin_path_setting', { binPath: refusedBin }).catch((error) => error.message),
    `save_bin_path_setting: Failed to save setting: ${refusedBin} cannot be the bin: it lies inside the plug-in folder ${vst3}`);
  assert.deepEqual(session.pageErrors, []);
});
