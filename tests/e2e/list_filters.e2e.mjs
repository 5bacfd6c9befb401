// The list as a user narrows and orders it: the sidebar's format and status filters with their
// counts, the search, and each of the five sorts in both directions (the plug-ins hold a licence
// of every kind the licence sort ranks).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY, NAMES_BY_NAME } from './fixture_library.mjs';

test('filters, search and sorts', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'list' });
  const { page } = session;
  await session.openPage();
  // A licence of every kind the licence sort ranks, then the page again to show them.
  const ilok = {
    id: 'L-1', name: 'bass Warmer', publisher: 'Fuzzbox', license_type: 'Perpetual', deposit_date: '2024-01-05',
    activation_location: 'Laptop', user_name: 'sam', product_id: 'P-1',
  };
  await session.ipc('update_plugin_ilok_license', { id: (await session.stored('bass Warmer')).id, license: ilok });
  const manual = { 'Chorus Six': 'ilok', Vital: 'serial', 'Echo Delay': 'none' };
  for (const [name, licenseType] of Object.entries(manual)) {
    await session.ipc('update_plugin_manual_license', { id: (await session.stored(name)).id, licenseType, serialNumber: licenseType === 'serial' ? 'K-1' : null });
  }
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  const sidebar = page.getByRole('navigation', { name: 'Sidebar' });
  const chip = async () => (await page.getByTestId('filter-chip').innerText()).replace(/\s+/g, ' ');

  await t.test('the sidebar counts cover the whole library', async () => {
    const counts = Object.fromEntries(
      await sidebar.getByRole('button').evaluateAll((buttons) =>
        buttons.filter((b) => b.querySelector('[data-testid="sidebar-count"]')).map((b) => [b.innerText.split('\n')[0], b.querySelector('[data-testid="sidebar-count"]').innerText]),
      ),
    );
    assert.deepEqual(counts, { 'All Plugins': '5', AU: '1', VST: '1', VST3: '2', AAX: '1', Enabled: '4', Disabled: '1' });
  });

  await t.test('a format filter, then a status filter over it', async () => {
    await sidebar.getByRole('button', { name: /^VST3/ }).click();
    assert.deepEqual(await session.rowNames(), ['Chorus Six', 'Echo Delay']);
    assert.equal(await chip(), 'VST3 2');
    await sidebar.getByRole('button', { name: /^Disabled/ }).click();
    assert.deepEqual(await session.rowNames(), ['Chorus Six']);
    assert.equal(await chip(), 'Disabled 1');
    // With a status chosen no format entry is highlighted, though the format still applies.
    assert.equal(await sidebar.getByRole('button', { name: /^VST3/ }).getAttribute('aria-pressed'), 'false');
    await session.shot('vst3-disabled');
    // The same status again clears it; the format stays.
    await sidebar.getByRole('button', { name: /^Disabled/ }).click();
    assert.deepEqual(await session.rowNames(), ['Chorus Six', 'Echo Delay']);
    await sidebar.getByRole('button', { name: /^AAX/ }).click();
    assert.equal(await chip(), 'AAX 1');
    const tile = page.locator('[data-testid="plugin-row"] div', { hasText: /^AAX$/ }).first();
    assert.equal(await tile.evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(107, 114, 128)');
    await sidebar.getByRole('button', { name: /^All Plugins/ }).click();
    assert.deepEqual(await session.rowNames(), NAMES_BY_NAME);
  });

  await t.test('search by name or maker, ignoring case', async () => {
    const search = page.getByPlaceholder('Search plugins by name or manufacturer...');
    await search.fill('ACME');
    assert.deepEqual(await session.rowNames(), ['Echo Delay', 'Reverb Hall']);
    assert.equal(await chip(), 'All Plugins 2');
    await search.fill('warm');
    assert.deepEqual(await session.rowNames(), ['bass Warmer']);
    await search.fill('nothing like it');
    await page.getByText('No plugins found').waitFor();
    await session.shot('search-empty');
    await search.fill('');
    assert.deepEqual(await session.rowNames(), NAMES_BY_NAME);
  });

  await t.test('each sort, and the same key again reverses it', async () => {
    const sortBy = async (label) => {
      await page.getByRole('button', { name: /^Sort: / }).click();
      await page.getByRole('menuitem', { name: new RegExp(`^${label}`) }).click();
    };
    // The two Acme plug-ins compare equal by publisher: they keep the back end's order both ways.
    const stored = (await session.ipc('refresh_plugins_from_db')).plugins.map((p) => p.name);
    const acme = stored.filter((name) => name === 'Echo Delay' || name === 'Reverb Hall');
    const cases = [
      ['Publisher', [...acme, 'bass Warmer', 'Chorus Six', 'Vital'], ['Vital', 'Chorus Six', 'bass Warmer', ...acme]],
      ['Date Added', ['Reverb Hall', 'Echo Delay', 'bass Warmer', 'Vital', 'Chorus Six']],
      ['Size', ['bass Warmer', 'Chorus Six', 'Echo Delay', 'Vital', 'Reverb Hall']],
      ['Name', NAMES_BY_NAME],
    ];
    for (const [label, ascending, descending = [...ascending].reverse()] of cases) {
      await sortBy(label);
      assert.deepEqual(await session.rowNames(), ascending, `${label} ascending`);
      assert.equal(await page.getByRole('button', { name: /^Sort: / }).innerText(), `Sort: ${label}`);
      await sortBy(label);
      assert.deepEqual(await session.rowNames(), descending, `${label} descending`);
      await page.getByRole('button', { name: /^Sort: / }).click();
      assert.equal(await page.getByRole('menuitem', { name: new RegExp(`^${label}`) }).innerText(), `${label} ↓`);
      await page.getByRole('button', { name: /^Sort: / }).click();
    }
    // By licence: none, free, a key, then the iLok record and the manual iLok choice, which
    // rank alike and keep the back end's order both ways.
    const ilokRanked = stored.filter((name) => name === 'bass Warmer' || name === 'Chorus Six');
    const byLicence = ['Reverb Hall', 'Echo Delay', 'Vital', ...ilokRanked];
    assert.notDeepEqual(byLicence, stored, 'the back end must not list them in licence order already');
    await sortBy('License');
    assert.deepEqual(await session.rowNames(), byLicence, 'License ascending');
    await sortBy('License');
    assert.deepEqual(await session.rowNames(), [...ilokRanked, 'Vital', 'Echo Delay', 'Reverb Hall'], 'License descending');
  });

  assert.deepEqual(session.pageErrors, []);
});
