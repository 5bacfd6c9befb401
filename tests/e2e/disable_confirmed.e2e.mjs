// A confirmed disable is never dropped without a word, at the window's default and smallest
// sizes: the "Disable Plugin" yes asks the back end about the plug-in the panel showed, even
// when the list meanwhile holds it disabled or not at all, and the banner says what the back end
// answered; the "Disable Plugins" yes sends the ticks the list holds when it is given.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, holdNext, startSession } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];
const NAMES = Array.from({ length: 5 }, (_, i) => `Plug ${String(i + 1).padStart(2, '0')}`);

for (const size of SIZES) {
  const at = (where) => `${size.width} x ${size.height}: ${where}`;

  test(`a confirmed disable is carried out or answered at ${size.width} x ${size.height}`, async (t) => {
    if (browserMissing()) return t.skip('chromium is not installed');
    const session = await startSession(t, {
      library: NAMES.map((name) => ({ name, format: 'VST3', manufacturer: 'Acme' })),
      shotPrefix: `disable-confirmed-${size.width}`,
      viewport: size,
    });
    const { page } = session;
    await session.openPage();
    const panel = page.getByTestId('details-panel');
    const question = page.getByRole('dialog', { name: 'Disable Plugin' });

    await t.test('disabled meanwhile: the yes shows the back end\'s "already disabled"', async () => {
      // The row's switch is sent first and answered only once the question is open.
      const toggle = await holdNext(page, 'toggle_plugin');
      await session.row('Plug 01').getByRole('switch').click();
      await toggle.sent;
      await session.row('Plug 01').click();
      await panel.getByRole('button', { name: 'Disable Plugin' }).click();
      await question.waitFor();
      toggle.release();
      await panel.getByText('Disabled', { exact: true }).waitFor();
      const before = session.calls.length;
      await question.getByRole('button', { name: 'Disable Plugin' }).click();
      const banner = await session.banner('already disabled', { red: true });
      await session.shot('already-disabled');
      assert.match(await banner.innerText(), /Plug 01.*already disabled/, at('the back end\'s own words'));
      assert.deepEqual(
        session.calls.slice(before).filter((call) => call.name === 'toggle_plugin').map((call) => call.args),
        [{ pluginId: (await session.stored('Plug 01')).id, enabled: false }],
        at('the yes asked the back end about the plug-in shown'),
      );
      await banner.getByRole('button').click();
    });

    await t.test('gone meanwhile: the yes shows the back end\'s refusal', async () => {
      const gone = await session.stored('Plug 02');
      const removal = await holdNext(page, 'delete_plugins_bulk');
      await session.row('Plug 02').getByRole('checkbox').click();
      session.answerDialogs(true);
      await page.getByRole('button', { name: 'Uninstall Selected' }).click();
      await removal.sent;
      await session.row('Plug 02').click();
      await panel.getByTestId('details-name').filter({ hasText: 'Plug 02' }).waitFor();
      await panel.getByRole('button', { name: 'Disable Plugin' }).click();
      await question.waitFor();
      removal.release();
      await session.row('Plug 02').waitFor({ state: 'detached' });
      // The deletion's timed banner would empty the red banner whatever it shows by then.
      await session.banner('Successfully deleted 1 plugin(s)', { red: true });
      await session.bannerGone({ red: true });
      await question.getByRole('button', { name: 'Disable Plugin' }).click();
      // The back end's own words: its bundle is in the bin, its row marked deleted.
      const banner = page.getByTestId('error-banner');
      await banner.waitFor();
      await session.shot('gone');
      assert.match(await banner.innerText(), /not found|No files found matching plugin name 'Plug 02'/, at('the back end\'s refusal'));
      assert.ok(
        session.calls.some((call) => call.name === 'toggle_plugin' && call.args.pluginId === gone.id),
        at('the yes asked the back end about the plug-in shown'),
      );
      await banner.getByRole('button').click();
    });

    await t.test('"Disable Plugins" sends what is ticked at the yes', async () => {
      const ids = {};
      for (const name of ['Plug 03', 'Plug 04', 'Plug 05']) ids[name] = (await session.stored(name)).id;
      for (const name of ['Plug 03', 'Plug 04', 'Plug 05']) await session.row(name).getByRole('checkbox').click();
      // Plug 05's own switch is answered once the question is open, which unticks it.
      const toggle = await holdNext(page, 'toggle_plugin');
      await session.row('Plug 05').getByRole('switch').click();
      await toggle.sent;
      await page.getByRole('button', { name: 'Disable Selected' }).click();
      const bulk = page.getByRole('dialog', { name: 'Disable Plugins' });
      await bulk.waitFor();
      assert.match(await bulk.innerText(), /disable 3 plugin\(s\)\?/, at('the question counts the three ticked'));
      toggle.release();
      await session.banner('Successfully disabled Plug 05');
      await session.bannerGone();
      await bulk.getByRole('button', { name: 'Disable Selected' }).click();
      await session.banner('Successfully disabled 2 plugin(s)');
      const sent = session.calls.filter((call) => call.name === 'toggle_plugins_bulk').map((call) => call.args);
      assert.deepEqual(sent, [{ pluginIds: [ids['Plug 03'], ids['Plug 04']], enabled: false }], at('the ticks of the yes'));
    });

    assert.deepEqual(session.pageErrors, []);
  });
}
