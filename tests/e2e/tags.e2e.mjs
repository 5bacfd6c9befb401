// Tags from the toolbar and the details panel: create one, give it to a plug-in, filter the list
// by it, and delete it, each change stored by the back end. A name that exists is refused with
// a word, and the filter chip names the tag that filters.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, startSession } from './harness.mjs';
import { FIXTURE_LIBRARY, NAMES_BY_NAME } from './fixture_library.mjs';

test('tag create, assign, filter by, delete', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  const session = await startSession(t, { library: FIXTURE_LIBRARY, shotPrefix: 'tags' });
  const { page } = session;
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  const tagMenu = page.getByRole('menu', { name: 'Tags' });

  // Create "Mix" from the toolbar in the fifth colour.
  await page.getByRole('button', { name: 'Tags' }).click();
  await tagMenu.getByRole('menuitem', { name: 'Create...' }).click();
  await page.getByPlaceholder('Tag name...').fill('  Mix  ');
  await page.getByRole('radio', { name: '#2ECC71' }).click();
  await page.getByRole('button', { name: 'Create', exact: true }).click();
  await tagMenu.getByRole('menuitem', { name: 'Mix', exact: true }).waitFor();
  let stored = await session.ipc('get_tags');
  const before = stored.tags.length;
  const tagNamed = (name) => stored.tags.find((tag) => tag.name === name);
  assert.equal(tagNamed('Mix')?.color, '#2ECC71', 'the name is stored trimmed, with the colour chosen');
  const mix = tagNamed('Mix').id;

  // The same name again: the form says so and sends nothing.
  const creations = () => session.calls.filter((call) => call.name === 'create_tag').length;
  const created = creations();
  await tagMenu.getByRole('menuitem', { name: 'Create...' }).click();
  await page.getByPlaceholder('Tag name...').fill(' Mix ');
  assert.equal(await page.getByTestId('tag-create-note').innerText(), 'A tag named "Mix" already exists');
  assert.equal(await page.getByRole('button', { name: 'Create', exact: true }).isDisabled(), true);
  await page.getByPlaceholder('Tag name...').press('Enter');
  await session.shot('name-exists');
  assert.equal(creations(), created);
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('button', { name: 'Tags' }).click();

  // Give it to Echo Delay from the details panel, and make a second tag there.
  await session.row('Echo Delay').click();
  const panel = page.getByTestId('details-panel');
  await panel.getByRole('button', { name: 'Tag', exact: true }).click();
  await page.getByRole('menu', { name: 'Add tag' }).getByRole('menuitem', { name: 'Mix', exact: true }).click();
  await panel.getByTestId('tag-chip').filter({ hasText: /^Mix$/ }).waitFor();
  await panel.getByRole('button', { name: 'Tag', exact: true }).click();
  await page.getByRole('menu', { name: 'Add tag' }).getByRole('menuitem', { name: 'Create...' }).click();
  await page.getByPlaceholder('Tag name...').fill('Mix');
  assert.equal(await panel.getByTestId('tag-create-note').innerText(), 'A tag named "Mix" already exists');
  await page.getByPlaceholder('Tag name...').fill('Vocals');
  assert.equal(await panel.getByTestId('tag-create-note').count(), 0);
  await page.getByPlaceholder('Tag name...').press('Enter');
  await panel.getByTestId('tag-chip').filter({ hasText: 'Vocals' }).waitFor();
  await session.shot('assigned');
  stored = await session.ipc('get_tags');
  const echo = (await session.ipc('refresh_plugins_from_db')).plugins.find((p) => p.name === 'Echo Delay');
  assert.deepEqual([...stored.plugin_tags[echo.id]].sort(), [mix, tagNamed('Vocals').id].sort());

  // Filter by Mix.
  await page.getByRole('button', { name: 'Tags' }).click();
  await tagMenu.getByRole('menuitem', { name: 'Mix', exact: true }).click();
  assert.deepEqual(await session.rowNames(), ['Echo Delay']);
  assert.equal(await page.getByRole('button', { name: /^Mix/ }).count(), 1);
  // The chip names the sidebar's filter only; the tag shows on its button.
  assert.equal(await page.getByTestId('filter-label').innerText(), 'All Plugins');
  assert.equal(await page.getByTestId('plugin-count').innerText(), '1');
  await session.shot('filtered');

  // Delete the selected tag: the filter goes with it and every plug-in shows again.
  await page.getByRole('button', { name: /^Mix/ }).click();
  await tagMenu.getByRole('menuitem', { name: 'Mix', exact: true }).hover();
  await tagMenu.getByRole('button', { name: 'Delete tag Mix', exact: true }).click();
  await page.getByRole('button', { name: 'Tags' }).waitFor();
  assert.deepEqual(await session.rowNames(), NAMES_BY_NAME);
  assert.equal(await page.getByTestId('filter-label').innerText(), 'All Plugins');
  // The menu stays open after a deletion, until its button closes it.
  await tagMenu.getByRole('menuitem', { name: 'All Plugins' }).waitFor();
  await page.getByRole('button', { name: 'Tags' }).click();
  stored = await session.ipc('get_tags');
  assert.equal(tagNamed('Mix'), undefined);
  assert.equal(stored.tags.length, before);
  assert.deepEqual(stored.plugin_tags[echo.id], [tagNamed('Vocals').id]);
  await panel.getByTestId('tag-chip').filter({ hasText: 'Vocals' }).waitFor();
  assert.equal(await panel.getByTestId('tag-chip').count(), 1);

  // Taking the last tag off the plug-in from its chip.
  await panel.getByRole('button', { name: 'Remove tag Vocals' }).click();
  await panel.getByTestId('tag-chip').waitFor({ state: 'detached' });
  assert.deepEqual((await session.ipc('get_tags')).plugin_tags[echo.id] ?? [], []);
  assert.deepEqual(session.pageErrors, []);
});
