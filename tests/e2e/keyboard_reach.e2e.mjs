// What the keyboard reaches in the details panel and the duplicate finder, at the window's
// default and smallest sizes: "Move Plugin..." brings its form into the panel's view with the
// focus in its field; the uninstall dialog's Tab order runs down the dialog as it reads, the
// files found before its buttons; the licence kinds are one Tab stop the arrow keys walk without
// storing anything; and a duplicate search leaves the focus on its results, never on the body.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserMissing, eventually, startSession } from './harness.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];

const LIBRARY = [
  { name: 'Echo Chamber', format: 'VST3', manufacturer: 'Acme' },
  { name: 'Echo Verb', format: 'AU', manufacturer: 'Acme', identifier: 'com.acme.echoverb' },
  { name: 'Echo Verb', format: 'VST3', manufacturer: 'Acme', identifier: 'com.acme.echoverb' },
  { name: 'Vital', format: 'AU', manufacturer: 'Vital Audio' },
];
const FILES = {
  'Library/Application Support/Echo Chamber/presets.txt': 'x'.repeat(2048),
  'Library/Caches/Echo Chamber/cache.bin': 'c',
  'Library/Logs/Echo Chamber.log': 'l',
};

// What has the focus: its accessible name (or text) and role, and whether it is the body (which
// has no name worth giving).
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    const body = !element || element === document.body;
    return {
      body,
      role: element?.getAttribute('role') ?? element?.tagName.toLowerCase(),
      name: body ? '' : (element.getAttribute('aria-label') ?? element.textContent ?? '').trim(),
    };
  });
}

function box(locator) {
  return locator.evaluate((element) => {
    const { top, bottom, left, right } = element.getBoundingClientRect();
    return { top, bottom, left, right };
  });
}

const inside = (inner, outer) => inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5 && inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;

for (const size of SIZES) {
  const at = (where) => `${size.width} x ${size.height}: ${where}`;

  test(`the details panel and the duplicate finder by keyboard at ${size.width} x ${size.height}`, async (t) => {
    if (browserMissing()) return t.skip('chromium is not installed');
    const session = await startSession(t, { library: LIBRARY, files: FILES, shotPrefix: `keyboard-reach-${size.width}`, viewport: size });
    const { page } = session;
    await session.openPage();
    // An iLok record makes the panel as tall as it gets: its four boxes stand above the buttons.
    const echo = await session.stored('Echo Chamber');
    await session.ipc('update_plugin_ilok_license', {
      id: echo.id,
      license: { id: 'L-1', name: 'Echo Chamber', publisher: 'Acme', license_type: 'Perpetual', deposit_date: '2024-01-02T10:00:00.000Z', activation_location: 'Computer', user_name: 'someone', product_id: '' },
    });
    await session.openPage();
    const panel = page.getByTestId('details-panel');

    await t.test('"Move Plugin..." shows its form with the focus in its field', async () => {
      await session.row('Echo Chamber').click();
      await panel.getByTestId('details-name').filter({ hasText: 'Echo Chamber' }).waitFor();
      const window = { top: 0, left: 0, bottom: size.height, right: size.width };
      for (const how of ['click', 'Enter']) {
        const button = panel.getByRole('button', { name: 'Move Plugin...' });
        if (how === 'click') await button.click();
        else {
          await button.focus();
          await page.keyboard.press('Enter');
        }
        const form = panel.getByTestId('move-form');
        await form.waitFor();
        const field = panel.getByPlaceholder('/Library/Audio/Plug-Ins/...');
        assert.ok(await field.evaluate((element) => element === document.activeElement), at(`${how}: the focus is on ${JSON.stringify(await focused(page))}`));
        const shown = await box(form);
        assert.ok(inside(shown, await box(panel)) && inside(shown, window), at(`${how}: the form at ${JSON.stringify(shown)} is out of the panel's view`));
        await session.shot(`move-form-${how}`);
        await page.keyboard.press('Escape');
        await form.waitFor({ state: 'detached' });
      }
    });

    await t.test('the uninstall dialog tabs through the files found, then Cancel and Uninstall', async () => {
      await panel.getByRole('button', { name: 'Uninstall...' }).click();
      const dialog = page.getByRole('dialog', { name: 'Uninstall Echo Chamber' });
      await dialog.getByText(/^Found \d+ related file\(s\):$/).waitFor();
      const files = await dialog.getByRole('checkbox').evaluateAll((boxes) => boxes.map((entry) => entry.getAttribute('aria-label')));
      assert.ok(files.length >= 2, at(`the files found: ${files}`));
      const uninstall = await dialog.getByRole('button', { name: /^Uninstall/ }).innerText();
      const stops = [];
      for (let press = 0; press < files.length + 2; press++) {
        await page.keyboard.press('Tab');
        stops.push((await focused(page)).name);
      }
      assert.deepEqual(stops, [...files, 'Cancel', uninstall], at('the Tab order'));
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    });

    await t.test("the licence kinds answer the arrow keys, Home and End, and store only what Space chooses", async () => {
      await session.row('Vital').click();
      await panel.getByTestId('details-name').filter({ hasText: 'Vital' }).waitFor();
      const kinds = panel.getByRole('radiogroup', { name: 'Authentication' });
      const stopsOf = () => kinds.getByRole('radio').evaluateAll((radios) => radios.filter((radio) => radio.tabIndex === 0).map((radio) => radio.textContent));
      assert.deepEqual(await stopsOf(), ['iLok'], at('none chosen: the first kind is the one Tab stop'));
      const before = session.calls.length;
      await kinds.getByRole('radio', { name: 'iLok' }).focus();
      for (const [key, kind] of [
        ['ArrowRight', 'License Key'],
        ['ArrowRight', 'Free'],
        ['ArrowRight', 'iLok'],
        ['ArrowLeft', 'Free'],
        ['ArrowUp', 'License Key'],
        ['ArrowDown', 'Free'],
        ['Home', 'iLok'],
        ['End', 'Free'],
      ]) {
        await page.keyboard.press(key);
        const now = await focused(page);
        assert.deepEqual([now.role, now.name], ['radio', kind], at(key));
      }
      await session.callsSeen();
      assert.deepEqual(session.calls.slice(before).map((call) => call.name), [], at('walking the kinds stores nothing'));
      await page.keyboard.press(' ');
      await kinds.getByRole('radio', { name: 'Free', checked: true }).waitFor();
      // Shown as chosen at once, stored when the host answers.
      await eventually(async () => (await session.stored('Vital')).manual_license?.type === 'none', { message: at('the kind Space chose stored') });
      assert.deepEqual(await stopsOf(), ['Free'], at('the chosen kind is the one Tab stop'));
      await page.keyboard.press('Escape');
      await panel.waitFor({ state: 'detached' });
    });

    await t.test('a duplicate search leaves the focus on its results', async () => {
      await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();
      await page.getByRole('navigation', { name: 'Manage Plugins' }).getByRole('button', { name: 'Duplicate Finder' }).click();
      for (const button of ['Scan for Duplicates', 'Scan Again']) {
        const searches = () => session.calls.filter((call) => call.name === 'find_duplicates').length;
        const before = searches();
        await page.getByRole('button', { name: button }).focus();
        await page.keyboard.press('Enter');
        await eventually(() => searches() > before, { message: 'the search asked for' });
        await page.getByText('Found 2 duplicates across 1 plugin groups').waitFor({ timeout: 30000 });
        const now = await focused(page);
        assert.deepEqual([now.body, now.name], [false, 'Scan Again'], at(`after ${button} the focus is on ${JSON.stringify(now)}`));
      }
      await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();
    });
    assert.deepEqual(session.pageErrors, []);
  });
}
