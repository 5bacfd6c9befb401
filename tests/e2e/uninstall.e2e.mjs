// Uninstalling one plug-in from its details panel: of the files it left in the user's Library,
// only those its own name finds are ticked; its maker's shared folder, and whatever a name made
// of a common word finds, are listed unticked with the reason, and go only when the user ticks
// them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, startSession } from './harness.mjs';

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
    assert.equal(await dialog.getByRole('button', { name: 'Uninstall + 1 file', exact: true }).count(), 1);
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
