// Undo reverses the newest entry of the action log: a disable written to the log is undone by
// enabling the plug-in again, after which the log is empty and undo unavailable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

test('undo of a disable', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'undo' });
  const { page, home } = session;
  await session.openPage();
  const undo = page.getByRole('button', { name: 'Undo' });
  assert.equal(await undo.isDisabled(), true, 'an empty log offers no undo');
  assert.equal(await page.getByRole('button', { name: 'Redo' }).isDisabled(), true);

  const echo = path.join(home, 'Library/Audio/Plug-Ins/VST3/Echo Delay.vst3');
  await session.row('Echo Delay').getByRole('switch').click();
  await session.banner('Successfully disabled Echo Delay');
  const { id } = await session.stored('Echo Delay');
  // The page writes no log entries itself; this one stands for the disable.
  await session.ipc('log_action', { actionType: 'disable', description: 'Disabled Echo Delay', data: { plugin_id: id }, canUndo: true });

  // The log is read at start-up.
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  assert.equal(await undo.isDisabled(), false);
  await undo.click();
  await eventually(() => existsSync(echo), { message: 'the bundle enabled again' });
  await eventually(async () => (await session.row('Echo Delay').getByRole('switch').getAttribute('aria-checked')) === 'true', { message: 'the row enabled' });
  await eventually(() => undo.isDisabled(), { message: 'undo unavailable once the log is empty' });
  assert.deepEqual((await session.ipc('get_action_log')).entries, []);
  assert.ok(session.calls.some((call) => call.name === 'scan_plugins' && call.args.forceRescan === true), 'undo scans in full');
  await session.shot('undone');
  assert.deepEqual(session.pageErrors, []);
});
