// Uninstalling one plug-in from its details panel: the files it left in the user's Library are
// listed and ticked, the user unticks one, and the ticked ones go with the plug-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

const leftovers = {
  'Library/Application Support/Echo Delay/presets.txt': 'x'.repeat(2048),
  'Library/Preferences/com.Acme.echo.plist': 'p',
  'Library/Caches/Acme/cache.bin': 'c'.repeat(10),
  'Library/Logs/EchoDelayLab.log': 'not a leftover of Echo Delay',
};

test('uninstall with leftovers, one unticked', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, files: leftovers, shotPrefix: 'uninstall' });
  const { page, home } = session;
  await session.openPage();
  await session.row('Echo Delay').click();
  await page.getByTestId('details-panel').getByRole('button', { name: 'Uninstall...' }).click();
  const dialog = page.getByRole('dialog', { name: 'Uninstall Echo Delay' });
  await dialog.getByText('Found 3 related file(s):').waitFor();
  const support = path.join(home, 'Library/Application Support/Echo Delay');
  const prefs = path.join(home, 'Library/Preferences/com.Acme.echo.plist');
  const cache = path.join(home, 'Library/Caches/Acme');
  assert.equal(await dialog.getByText('Application Support • 2.0 KB').count(), 1);
  for (const file of [support, prefs, cache]) assert.equal(await dialog.getByRole('checkbox', { name: file }).isChecked(), true);
  assert.equal(await dialog.getByRole('button', { name: 'Uninstall + 3 files' }).count(), 1);

  await dialog.getByRole('checkbox', { name: prefs }).uncheck();
  await session.shot('one-unticked');
  await dialog.getByRole('button', { name: 'Uninstall + 2 files' }).click();
  await session.banner('Successfully deleted Echo Delay', { red: true });

  assert.ok(!existsSync(support) && !existsSync(cache), 'the ticked leftovers are gone');
  assert.ok(existsSync(prefs), 'the unticked one stays');
  assert.ok(existsSync(path.join(home, 'Library/Logs/EchoDelayLab.log')));
  assert.ok(!existsSync(path.join(home, 'Library/Audio/Plug-Ins/VST3/Echo Delay.vst3')));
  assert.equal(await session.row('Echo Delay').count(), 0);
  assert.equal(await page.getByTestId('details-panel').count(), 0);
  assert.equal(await session.stored('Echo Delay'), undefined);
  const deletion = session.calls.find((call) => call.name === 'delete_leftovers');
  assert.deepEqual(deletion.args, { paths: [support, cache] });
  assert.ok(session.calls.indexOf(deletion) < session.calls.findIndex((call) => call.name === 'delete_plugin'));
  assert.deepEqual(session.pageErrors, []);
});
