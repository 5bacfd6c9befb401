// The duplicate finder's quick cleanup when the copy to remove is a system plug-in (under a
// private /Library): the administrator prompt, cancelled, changes nothing and says nothing;
// answered, it moves the copy into the bin and the search finds no duplicate any more.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { browserMissing, eventually, privateLibraryMissing, startSession } from './harness.mjs';
import { query } from './database.mjs';

const STAND_IN = path.join(path.dirname(process.env.VOSTERLY_E2E_SERVE ?? ''), 'osascript');
// The first prompt is dismissed by the user, the script it read from standard input kept; later
// ones go to the real stand-in, which as root runs the shell text without asking.
const PROMPT_CANCELLED_ONCE = [
  'if [ -e "$HOME/.prompt-answered" ]; then exec ' + JSON.stringify(STAND_IN) + ' "$@"; fi',
  'touch "$HOME/.prompt-answered"',
  'cat > "$HOME/.prompt-script"',
  "echo 'User canceled. (-128)' >&2",
  'exit 1',
].join('\n');

test('quick cleanup of a system copy: the prompt cancelled, then answered', async (t) => {
  if (browserMissing()) return t.skip('chromium is not installed');
  if (privateLibraryMissing()) return t.skip('a private /Library needs root');
  const session = await startSession(t, {
    library: [{ name: 'Echo Verb', format: 'VST3', manufacturer: 'Acme', identifier: 'com.acme.echoverb' }],
    systemLibrary: [{ name: "Echo Verb's", fileName: "Echo Verb's", format: 'AU', manufacturer: 'Acme', identifier: 'com.acme.echoverb' }],
    fakes: { osascript: PROMPT_CANCELLED_ONCE },
    shotPrefix: 'system-cleanup',
  });
  const { page, home } = session;
  const bin = path.join(home, 'Documents/vosterly.bin');
  await session.openPage();
  await page.locator('[data-testid="plugin-row"]').first().waitFor();
  await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();
  await page.getByRole('navigation', { name: 'Manage Plugins' }).getByRole('button', { name: 'Duplicate Finder' }).click();
  await page.getByRole('button', { name: 'Scan for Duplicates' }).click();
  await page.getByText('Found 2 duplicates across 1 plugin groups').waitFor({ timeout: 30000 });
  const searches = () => session.calls.filter((call) => call.name === 'find_duplicates').length;

  await t.test('a cancelled administrator prompt is silent and moves nothing', async () => {
    session.answerDialogs(true);
    const answered = page.waitForResponse((response) => response.url().endsWith('/ipc/delete_duplicates_by_format'));
    await page.getByRole('button', { name: 'Delete Others' }).click();
    await eventually(() => session.toolCalls('osascript').length === 1, { message: 'the administrator prompt' });
    assert.deepEqual(session.toolCalls('osascript'), [[]], 'the script comes on standard input');
    // The cancel is answered and the pane is back at its results: a message would have come before.
    await answered;
    // Read whole by the prompt before it answered.
    const script = readFileSync(path.join(home, '.prompt-script'), 'utf8');
    // The bin lies on another volume than the private /Library: a copy, then the removal.
    assert.match(script, /^do shell script ".*\bcp -PRp -- '\/Library\/Audio\/Plug-Ins\/Components\/Echo Verb.* with administrator privileges$/);
    assert.ok(script.includes(`'${bin}/`), 'into the bin');
    await page.getByText('Found 2 duplicates across 1 plugin groups').waitFor();
    assert.deepEqual(session.dialogs.map((d) => d.type), ['confirm'], 'no message after the cancel');
    assert.equal(searches(), 1, 'no new search');
    assert.ok(!existsSync(bin) || readdirSync(bin).length === 0, 'the bin is empty');
    assert.equal((await session.ipc('find_duplicates')).total_duplicates_found, 2);
    assert.deepEqual(query(home, 'SELECT COUNT(*) AS n FROM plugins WHERE deleted_at IS NOT NULL'), [{ n: 0 }]);
  });

  await t.test('an answered prompt moves the system copy into the bin', async () => {
    session.answerDialogs(true);
    await page.getByRole('button', { name: 'Delete Others' }).click();
    await page.getByText('No Duplicates Found').waitFor({ timeout: 30000 });
    const binned = readdirSync(bin);
    assert.equal(binned.length, 1);
    assert.match(binned[0], /^\d{8}_\d{6}_Echo Verb's\.component$/);
    assert.deepEqual(query(home, 'SELECT name FROM plugins WHERE deleted_at IS NOT NULL'), [{ name: "Echo Verb's" }]);
    await session.shot('cleaned');
    await page.getByRole('navigation', { name: 'Sidebar' }).getByRole('button', { name: 'Manage' }).click();
    await eventually(async () => JSON.stringify(await session.rowNames()) === JSON.stringify(['Echo Verb']), { message: 'the reloaded list' });
  });

  assert.deepEqual(session.pageErrors, []);
});
