// Uninstalling one plug-in from its details panel: of the files it left in the user's Library,
// only those plainly its alone are ticked; its maker's shared folder, whatever a name made of a
// common word finds, another program's entry that holds its name and what its product's other
// formats still use are listed unticked with the reason, and go only when the user ticks them.
// A long path shows its entry's name whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, startSession } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];

const LIBRARY = [
  { name: 'Echo Chamber', format: 'VST3', manufacturer: 'Acme' },
  { name: 'Acme Comp', format: 'VST3', manufacturer: 'Acme' },
  { name: 'Acme Gate', format: 'VST', manufacturer: 'Acme' },
  { name: 'Acme Verb', format: 'VST3', manufacturer: 'Acme' },
  { name: 'plist', format: 'VST3', manufacturer: 'apple' },
];

const FILES = {
  'Library/Application Support/Echo Chamber/presets.txt': 'x'.repeat(2048),
  'Library/Application Support/Acme/shared.bin': 'shared by every Acme plug-in',
  'Library/Preferences/com.acme.echo.plist': 'p',
  'Library/Preferences/com.apple.finder.plist': 'the file manager',
  'Library/Logs/EchoChamberLab.log': 'not a leftover of Echo Chamber',
};

test("uninstall ticks only what the plug-in's own name finds", async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: LIBRARY, files: FILES, shotPrefix: 'uninstall' });
  const { page, home } = session;
  const file = (relative) => path.join(home, relative);
  const support = file('Library/Application Support/Echo Chamber');
  const makerFolder = file('Library/Application Support/Acme');
  const makerPrefs = file('Library/Preferences/com.acme.echo.plist');
  const finderPrefs = file('Library/Preferences/com.apple.finder.plist');
  await session.openPage();
  const panel = page.getByTestId('details-panel');
  const reasonOf = (dialog, entry) => dialog.getByTestId('leftover').filter({ has: page.getByRole('checkbox', { name: entry, exact: true }) }).getByTestId('leftover-reason');

  await t.test('a plug-in named by a common word ticks none of the files it finds', async () => {
    await session.row('plist').click();
    await panel.getByRole('button', { name: 'Uninstall...' }).click();
    const dialog = page.getByRole('dialog', { name: 'Uninstall plist' });
    await dialog.getByText('Found 2 related file(s):').waitFor();
    for (const entry of [finderPrefs, makerPrefs]) {
      assert.equal(await dialog.getByRole('checkbox', { name: entry, exact: true }).isChecked(), false, entry);
      assert.equal(await reasonOf(dialog, entry).innerText(), 'Left unticked: found only by "plist", a word common in file names');
    }
    assert.equal(await dialog.getByRole('button', { name: 'Uninstall', exact: true }).count(), 1);
    await session.shot('common-word');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.ok(existsSync(finderPrefs));
  });

  await t.test("the maker's files stay unticked, saying how many share the maker; the user may tick them", async () => {
    await session.row('Echo Chamber').click();
    await panel.getByRole('button', { name: 'Uninstall...' }).click();
    const dialog = page.getByRole('dialog', { name: 'Uninstall Echo Chamber' });
    await dialog.getByText('Found 3 related file(s):').waitFor();
    assert.equal(await dialog.getByRole('checkbox', { name: support, exact: true }).isChecked(), true);
    assert.equal(await reasonOf(dialog, support).count(), 0);
    assert.equal(await dialog.getByText('Application Support • 2.0 KB').count(), 1);
    for (const entry of [makerFolder, makerPrefs]) {
      assert.equal(await dialog.getByRole('checkbox', { name: entry, exact: true }).isChecked(), false, entry);
      assert.equal(
        await reasonOf(dialog, entry).innerText(),
        `Left unticked: found by the maker's name "Acme", not the plugin's; 3 other installed plugins have this maker`,
      );
    }
    assert.equal(await dialog.getByRole('button', { name: 'Uninstall + 1 files', exact: true }).count(), 1);
    await session.shot('maker-unticked');

    await dialog.getByRole('checkbox', { name: makerPrefs, exact: true }).check();
    await dialog.getByRole('button', { name: 'Uninstall + 2 files', exact: true }).click();
    await session.banner('Successfully deleted Echo Chamber', { red: true });
    const deletion = session.calls.find((call) => call.name === 'delete_leftovers');
    assert.deepEqual(deletion.args, { paths: [support, makerPrefs] });
    assert.ok(!existsSync(support) && !existsSync(makerPrefs), 'the ticked files are gone');
    assert.ok(existsSync(path.join(makerFolder, 'shared.bin')), "the maker's shared folder stays");
    assert.ok(existsSync(file('Library/Logs/EchoChamberLab.log')));
    assert.ok(!existsSync(file('Library/Audio/Plug-Ins/VST3/Echo Chamber.vst3')));
    assert.equal(await session.row('Echo Chamber').count(), 0);
    assert.equal(await session.stored('Echo Chamber'), undefined);
    assert.ok(session.calls.indexOf(deletion) < session.calls.findIndex((call) => call.name === 'delete_plugin'));
  });

  assert.deepEqual(session.pageErrors, []);
});

// SPAN in three formats; the VST's identifier names a file of its own.
const SPAN = [
  { name: 'SPAN', format: 'VST3', manufacturer: 'maker', identifier: 'com.maker.vst3.SPAN' },
  { name: 'SPAN', format: 'AU', manufacturer: 'maker', identifier: 'com.maker.audiounit.SPAN' },
  { name: 'SPAN', format: 'VST', manufacturer: 'maker', identifier: 'com.maker.span-vst' },
];
const SPAN_FILES = {
  'Library/Application Support/com.span.timetracker/hours.db': 'another program',
  'Library/Caches/SPAN/analysis.bin': 'c',
  'Library/Preferences/com.maker.SPAN.plist': 'p',
  'Library/Preferences/com.maker.span-vst.plist': 'v',
};

// What each leftover row shows of its entry: whether the element that ends with the entry's name
// shows all of its text, however the path is cut.
function entryNamesShown(dialog) {
  return dialog.getByTestId('leftover').evaluateAll((rows) =>
    rows.map((row) => {
      const path = row.querySelector('input[type="checkbox"]').getAttribute('aria-label');
      const name = path.slice(path.lastIndexOf('/') + 1);
      const holders = [...row.querySelectorAll('*')].filter((element) => element.children.length === 0 && element.textContent.endsWith(name));
      const shown = holders.some((element) => element.scrollWidth <= element.clientWidth && element.getBoundingClientRect().width > 0);
      return [name, shown];
    }),
  ).then(Object.fromEntries);
}

test("uninstall ticks only what is plainly the plug-in's alone, never what its other formats use", async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: SPAN, files: SPAN_FILES, shotPrefix: 'uninstall-span' });
  const { page, home } = session;
  const file = (relative) => path.join(home, relative);
  const timetracker = file('Library/Application Support/com.span.timetracker');
  const caches = file('Library/Caches/SPAN');
  const prefs = file('Library/Preferences/com.maker.SPAN.plist');
  const vstPrefs = file('Library/Preferences/com.maker.span-vst.plist');
  await session.openPage();
  const panel = page.getByTestId('details-panel');
  const open = async (format) => {
    await session.row('SPAN').filter({ has: page.getByText(format, { exact: true }) }).click();
    await panel.getByRole('button', { name: 'Uninstall...' }).click();
    const dialog = page.getByRole('dialog', { name: 'Uninstall SPAN' });
    await dialog.getByText('Found 4 related file(s):').waitFor();
    return dialog;
  };
  const state = async (dialog) => {
    const rows = {};
    for (const entry of [timetracker, caches, prefs, vstPrefs]) {
      const row = dialog.getByTestId('leftover').filter({ has: page.getByRole('checkbox', { name: entry, exact: true }) });
      const reason = row.getByTestId('leftover-reason');
      rows[path.basename(entry)] = [await row.getByRole('checkbox').isChecked(), (await reason.count()) ? await reason.innerText() : null];
    }
    return rows;
  };
  const holds = 'Left unticked: its name holds "SPAN" but is not the plugin\'s own';

  await t.test('while its AU and VST stay, the VST3 ticks nothing, and the paths show their entries', async () => {
    const dialog = await open('VST3');
    const stays = 'Left unticked: "SPAN" stays installed as AU and VST, which may still use it';
    assert.deepEqual(await state(dialog), {
      'com.span.timetracker': [false, holds],
      SPAN: [false, stays],
      'com.maker.SPAN.plist': [false, stays],
      'com.maker.span-vst.plist': [false, holds],
    });
    for (const size of SIZES) {
      await session.resize(size);
      const everyName = Object.fromEntries([timetracker, caches, prefs, vstPrefs].map((entry) => [path.basename(entry), true]));
      assert.deepEqual(await entryNamesShown(dialog), everyName, `${size.width} x ${size.height}`);
      await session.shot(`${size.width}-others-stay`);
    }
    await dialog.getByRole('button', { name: 'Uninstall', exact: true }).click();
    await session.banner('Successfully deleted SPAN', { red: true });
    assert.ok(!session.calls.some((call) => call.name === 'delete_leftovers'));
    for (const entry of [timetracker, caches, prefs, vstPrefs]) assert.ok(existsSync(entry), entry);
  });

  await t.test('the last format left ticks its own entries and those its identifier names', async () => {
    const au = (await session.ipc('refresh_plugins_from_db')).plugins.find((plugin) => plugin.format === 'AU');
    await session.ipc('delete_plugin', { pluginId: au.id });
    assert.deepEqual((await session.ipc('refresh_plugins_from_db')).plugins.map((plugin) => plugin.format), ['VST']);
    await session.openPage();
    const dialog = await open('VST');
    assert.deepEqual(await state(dialog), {
      'com.span.timetracker': [false, holds],
      SPAN: [true, null],
      'com.maker.SPAN.plist': [true, null],
      'com.maker.span-vst.plist': [true, null],
    });
    await session.shot('last-format');
    await dialog.getByRole('button', { name: 'Uninstall + 3 files', exact: true }).click();
    await session.banner('Successfully deleted SPAN', { red: true });
    assert.ok(existsSync(path.join(timetracker, 'hours.db')), "the other program's folder stays");
    for (const entry of [caches, prefs, vstPrefs]) assert.ok(!existsSync(entry), entry);
  });

  assert.deepEqual(session.pageErrors, []);
});

// A Compressor of FreeDSP beside files another maker's Compressor wrote under its own domain.
const COMPRESSOR = [{ name: 'Compressor', format: 'VST3', manufacturer: 'FreeDSP', identifier: 'com.freedsp.compressor' }];
const COMPRESSOR_FILES = {
  'Library/Preferences/com.apple.Compressor.plist': "another maker's",
  'Library/Caches/com.apple.Compressor/cache.db': "another maker's",
  'Library/Preferences/com.freedsp.compressor.plist': 'its own',
};

test("another maker's files of the same name stay unticked, and a ticked file that stays is told", async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: COMPRESSOR, files: COMPRESSOR_FILES, shotPrefix: 'uninstall-domain' });
  const { page, home } = session;
  const file = (relative) => path.join(home, relative);
  const applePrefs = file('Library/Preferences/com.apple.Compressor.plist');
  const appleCaches = file('Library/Caches/com.apple.Compressor');
  const ownPrefs = file('Library/Preferences/com.freedsp.compressor.plist');
  await session.openPage();
  await session.row('Compressor').click();
  await page.getByTestId('details-panel').getByRole('button', { name: 'Uninstall...' }).click();
  const dialog = page.getByRole('dialog', { name: 'Uninstall Compressor' });
  await dialog.getByText('Found 3 related file(s):').waitFor();
  const row = (entry) => dialog.getByTestId('leftover').filter({ has: page.getByRole('checkbox', { name: entry, exact: true }) });
  const foreign =
    'Left unticked: its name lies under "com.apple", not under the maker\'s domain "com.freedsp" of the plugin\'s identifier com.freedsp.compressor';
  for (const entry of [applePrefs, appleCaches]) {
    assert.equal(await row(entry).getByRole('checkbox').isChecked(), false, entry);
    assert.equal(await row(entry).getByTestId('leftover-reason').innerText(), foreign);
  }
  assert.equal(await row(ownPrefs).getByRole('checkbox').isChecked(), true);
  assert.equal(await row(ownPrefs).getByTestId('leftover-reason').count(), 0);
  await session.shot('foreign-domain');

  // The bin cannot be made (a file has its name): the ticked file stays, and the page says so.
  const bin = file('Documents/vosterly.bin');
  rmSync(bin, { recursive: true, force: true });
  mkdirSync(path.dirname(bin), { recursive: true });
  writeFileSync(bin, 'not a folder');
  await dialog.getByRole('button', { name: 'Uninstall + 1 files', exact: true }).click();
  const banner = await session.banner(`Successfully deleted Compressor. Ticked files not removed: Failed to delete ${ownPrefs}: `, { red: true });
  await session.shot('leftover-not-removed');
  assert.ok(existsSync(ownPrefs), 'the ticked file is still there');
  assert.ok(existsSync(applePrefs) && existsSync(appleCaches), "the other maker's files are untouched");
  assert.equal(await session.row('Compressor').count(), 0);
  assert.match(await banner.innerText(), /Failed to create bin directory/);
  assert.deepEqual(session.pageErrors, []);
});
