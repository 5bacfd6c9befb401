// "Reset Vosterly" from the settings dialog: the host ends with status 0, and the next start
// holds no plug-in rows and no settings, so its first scan reads the default folders afresh;
// tags and the action log stay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, startSession, writeBundle } from './harness.mjs';
import { execute, query, storedSettings } from './database.mjs';

test('reset ends the host and the next start begins afresh', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, {
    library: [
      { name: 'Echo Delay', format: 'VST3', manufacturer: 'Acme' },
      { name: 'Vital', format: 'AU', manufacturer: 'Vital Audio' },
    ],
    shotPrefix: 'reset',
  });
  const { page, home } = session;
  // A bundle only a custom folder holds: listed while that setting is stored, not after.
  const extra = path.join(home, 'Extra');
  mkdirSync(extra, { recursive: true });
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  await session.ipc('create_tag', { name: 'Keep me', color: '#3498DB' });
  const tagNames = (await session.ipc('get_tags')).tags.map((tag) => tag.name);
  await session.ipc('save_custom_folders_setting', { customFolders: [extra] });
  writeBundle(home, { name: 'Outside', format: 'VST3', manufacturer: 'Far', folder: extra });
  execute(home, "INSERT INTO action_log (id, action_type, description, timestamp, data, can_undo) VALUES ('a1', 'toggle', 'Disabled Vital', '2024-01-01T00:00:00+00:00', '{}', 1)");
  await session.ipc('scan_plugins', { forceRescan: true });
  await page.evaluate(() => localStorage.setItem('vosterly-settings', JSON.stringify({ customFolders: ['/x'] })));
  assert.equal(query(home, 'SELECT COUNT(*) AS n FROM plugins')[0].n, 3);

  await page.getByRole('button', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('button', { name: 'Reset Vosterly' }).click();
  const confirmation = page.getByRole('alertdialog', { name: 'Reset Vosterly' });
  assert.match(await confirmation.innerText(), /Clearing all cached plugin data\s+Removing all database entries\s+Exiting the application\s+This action cannot be undone\./);
  await session.shot('confirm');
  await confirmation.getByRole('button', { name: 'Reset Vosterly' }).click();

  assert.equal(await session.hostExit(), 0, session.serveErrors());
  assert.equal(await page.evaluate(() => localStorage.getItem('vosterly-settings')), null);
  assert.deepEqual(query(home, 'SELECT COUNT(*) AS n FROM plugins'), [{ n: 0 }]);
  assert.deepEqual(storedSettings(home), {});
  assert.deepEqual(query(home, 'SELECT name FROM tags ORDER BY name').map((row) => row.name), tagNames);
  assert.deepEqual(query(home, 'SELECT id FROM action_log'), [{ id: 'a1' }]);

  // The next start scans the default folders only: the custom folder has gone with the settings.
  await session.startHostAgain();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  assert.deepEqual(await session.rowNames(), ['Echo Delay', 'Vital']);
  assert.deepEqual((await session.ipc('get_tags')).tags.map((tag) => tag.name), tagNames);
  assert.deepEqual(query(home, 'SELECT id FROM action_log'), [{ id: 'a1' }]);
  await session.shot('after');
  assert.deepEqual(session.pageErrors, []);
});
