// The licence box's three kinds, each stored by the back end at once, with the list's badges and
// the iLok record's boxes following what is stored; a switch that would throw away a saved key or
// an iLok record asks first, and No keeps everything.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, eventually, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

test('iLok, licence key and free, stored in the database', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'license' });
  const { page } = session;
  await session.openPage();
  await session.row('Reverb Hall').click();
  const box = page.getByRole('region', { name: 'License Type' });
  const kind = (label) => box.getByRole('radio', { name: label });
  const badges = async () => session.row('Reverb Hall').getByTestId('license-badge').allTextContents();
  const stored = () => session.stored('Reverb Hall');
  assert.equal(await box.getByRole('radio', { checked: true }).count(), 0);

  // iLok by hand: a placeholder record naming the maker, shown in the four boxes.
  await kind('iLok').click();
  await eventually(async () => (await stored()).license_info, { message: 'the iLok record' });
  const record = (await stored()).license_info;
  assert.deepEqual(
    { ...record, deposit_date: undefined },
    { id: `manual-${(await stored()).id}`, name: 'Reverb Hall', publisher: 'Acme', license_type: 'Manual', deposit_date: undefined, activation_location: 'Manual', user_name: 'Manual', product_id: '' },
  );
  assert.ok(Math.abs(Date.parse(record.deposit_date) - Date.now()) < 60_000);
  assert.equal((await stored()).manual_license, null);
  await page.getByTestId('ilok-details').getByText('Manual').first().waitFor();
  assert.equal(await page.getByTestId('ilok-details').getByText(new Date(record.deposit_date).toLocaleDateString('en-US')).count(), 1);
  assert.deepEqual(await badges(), ['iLok']);
  await session.shot('ilok');

  // A licence key: leaving iLok asks first, since its record goes. Then the field is empty,
  // masked and focused; the key is stored as typed.
  await kind('License Key').click();
  const question = page.getByRole('dialog', { name: 'Change License Type' });
  assert.match(await question.innerText(), /Switching Reverb Hall to License Key will remove:\n• its iLok record, chosen by hand/);
  await question.getByRole('button', { name: 'Switch to License Key' }).click();
  // The choice is stored at once and the box starts afresh from the stored record, which the
  // reload brings with the list's badge.
  await eventually(async () => (await stored()).manual_license?.type === 'serial', { message: 'the key kind' });
  await eventually(async () => (await badges()).join() === 'License Key', { message: 'the reloaded record' });
  const field = box.locator('#license-key');
  await field.waitFor();
  assert.equal(await field.getAttribute('type'), 'password');
  await eventually(() => field.evaluate((el) => el === document.activeElement), { message: 'the focus on the empty field' });
  await field.fill('ABCD-1234 ');
  await field.press('Enter');
  await eventually(async () => (await stored()).manual_license?.serial_number === 'ABCD-1234 ', { message: 'the key' });
  assert.deepEqual((await stored()).manual_license, { type: 'serial', serial_number: 'ABCD-1234 ' });
  assert.equal((await stored()).license_info, null, 'leaving iLok removes its record');
  await eventually(async () => (await badges()).join() === 'License Key', { message: 'the key badge' });
  // Stored: read-only and masked, with a switch to show it.
  await box.getByRole('button', { name: 'Edit license key' }).waitFor();
  await box.getByRole('button', { name: 'Show license key' }).click();
  assert.equal(await field.getAttribute('type'), 'text');
  assert.equal(await field.inputValue(), 'ABCD-1234 ');
  await session.shot('key');

  // Free: the saved key goes, which is asked first.
  await kind('Free').click();
  assert.match(await question.innerText(), /Switching Reverb Hall to Free will remove:\n• the license key saved for it\n\nThis cannot be undone\./);
  await question.getByRole('button', { name: 'Switch to Free' }).click();
  await eventually(async () => (await stored()).manual_license?.type === 'none', { message: 'free' });
  assert.deepEqual((await stored()).manual_license, { type: 'none', serial_number: null });
  await eventually(async () => (await badges()).join() === 'Free', { message: 'the free badge' });
  assert.equal(await kind('Free').getAttribute('aria-checked'), 'true');

  // The chosen kind again stores nothing: no call has left by the time the page's next one does.
  const before = session.calls.length;
  await kind('Free').click();
  await session.callsSeen();
  assert.deepEqual(session.calls.slice(before), []);
  assert.deepEqual(session.pageErrors, []);
});

test('No, Escape and a click beside the question keep a stored key and an imported iLok record', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'license-question' });
  const { page } = session;
  await session.openPage();
  const echo = await session.stored('Echo Delay');
  const record = { id: 'L-7', name: 'Echo Delay', publisher: 'Acme', license_type: 'Perpetual', deposit_date: '2024-01-05', activation_location: 'Laptop', user_name: 'sam', product_id: 'P-1' };
  await session.ipc('update_plugin_manual_license', { id: echo.id, licenseType: 'serial', serialNumber: 'KEY-1' });
  await session.ipc('update_plugin_ilok_license', { id: echo.id, license: record });
  // The page's list is the one of its start: it starts again to show what was stored.
  await session.openPage();
  await session.row('Echo Delay').click();
  const box = page.getByRole('region', { name: 'License Type' });
  const kind = (label) => box.getByRole('radio', { name: label });
  const question = page.getByRole('dialog', { name: 'Change License Type' });
  const before = session.calls.length;

  await kind('Free').click();
  assert.equal(
    await question.locator('p').innerText(),
    'Switching Echo Delay to Free will remove:\n• the license key saved for it\n• its iLok license record from Acme, as the iLok import stored it\n\nThis cannot be undone.',
  );
  await session.shot('asked');
  await question.getByRole('button', { name: 'No', exact: true }).click();
  await question.waitFor({ state: 'detached' });
  await kind('Free').click();
  await question.waitFor();
  await page.keyboard.press('Escape');
  await question.waitFor({ state: 'detached' });
  // Escape closed the question only, not the panel under it.
  assert.equal(await page.getByTestId('details-panel').count(), 1);
  await kind('License Key').click();
  await page.mouse.click(5, 5);
  await question.waitFor({ state: 'detached' });

  assert.deepEqual(session.calls.slice(before), []);
  assert.equal(await kind('iLok').getAttribute('aria-checked'), 'true');
  const stored = await session.stored('Echo Delay');
  assert.deepEqual(stored.license_info, record);
  assert.deepEqual(stored.manual_license, { type: 'serial', serial_number: 'KEY-1' });

  // A yes to License Key removes the record alone: the key underneath stays.
  await kind('License Key').click();
  assert.match(await question.innerText(), /will remove:\n• its iLok license record from Acme/);
  assert.doesNotMatch(await question.innerText(), /license key saved/);
  await question.getByRole('button', { name: 'Switch to License Key' }).click();
  await eventually(async () => (await session.stored('Echo Delay')).license_info === null, { message: 'the record removed' });
  assert.deepEqual((await session.stored('Echo Delay')).manual_license, { type: 'serial', serial_number: 'KEY-1' });
  assert.deepEqual(session.pageErrors, []);
});
