// The page brings its own display font: from the splash to the list it asks no host but its own
// for anything, and the title is drawn in a "Climate Crisis" face that has loaded (checking the
// font by name alone would answer yes even with no such face defined).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY } from './fixture_library.mjs';

test('the display font comes with the page, which asks no other host', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'font' });
  const { page } = session;
  const own = new URL(session.url).origin;
  const elsewhere = [];
  page.on('request', (request) => {
    const address = new URL(request.url());
    if (address.protocol !== 'data:' && address.origin !== own) elsewhere.push(request.url());
  });

  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  await page.getByRole('button', { name: 'About' }).click();
  await page.getByRole('dialog', { name: 'About' }).waitFor();
  const faces = await page.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts].map((face) => ({ family: face.family.replaceAll(/["']/g, ''), status: face.status }));
  });
  await session.shot('about');

  assert.deepEqual(elsewhere, []);
  assert.ok(
    faces.some((face) => face.family === 'Climate Crisis' && face.status === 'loaded'),
    `no loaded Climate Crisis face: ${JSON.stringify(faces)}`,
  );
  const titleFont = await page.getByRole('heading', { name: 'Vosterly', level: 1 }).evaluate((title) => getComputedStyle(title).fontFamily);
  assert.match(titleFont, /^"?Climate Crisis"?,/);
  assert.deepEqual(session.pageErrors, []);
});
