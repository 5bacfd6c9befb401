import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});

const csv = (name, text = 'Name,Publisher\nAmp,Acme') => ({ name, text: async () => text });
const answered = { matched_count: 1, total_count: 2 };

function importBench(importAnswer = answered) {
  const bench = rootBench({ answers: { import_ilok_csv: importAnswer, refresh_plugins_from_db: { plugins: [], errors: [] } } });
  bench.licenseImport.start();
  return bench;
}

describe('importing the licence list', () => {
  test('sends the text whole, shows the progress it reports, then reloads the list', async () => {
    let seen = null;
    const bench = importBench(({ csvContent }) => {
      seen = { csvContent, state: { ...bench.state.licenseImport }, listening: bench.subscribers('license-import-progress') };
      bench.emit('license-import-progress', { progress: 40, step: 'Matching licenses...' });
      return answered;
    });
    const importing = bench.licenseImport.importFile(csv('licenses.csv'));
    await importing;
    expect(seen).toEqual({ csvContent: 'Name,Publisher\nAmp,Acme', state: { importing: true, progress: 0, step: 'Parsing CSV file...', result: null, error: null }, listening: 1 });
    expect(bench.names()).toEqual(['import_ilok_csv', 'refresh_plugins_from_db']);
    expect(bench.state.licenseImport).toEqual({ importing: false, progress: 100, step: 'Import complete!', result: answered, error: null });
    expect(bench.subscribers('license-import-progress')).toBe(0);
  });

  test.each([
    ['a file not named .csv is refused unread', csv('licenses.txt'), null, 'Please select a CSV file', []],
    ['a file that cannot be read says so', { name: 'l.csv', text: async () => { throw new Error('gone'); } }, null, 'Failed to read file', []],
    ['a failed import shows its text and stops listening', csv('l.csv'), () => { throw 'Invalid CSV: no header'; }, 'Invalid CSV: no header', ['import_ilok_csv']],
  ])('%s', async (_, file, answer, error, names) => {
    const bench = importBench(answer ?? answered);
    await bench.licenseImport.importFile(file);
    expect(bench.state.licenseImport).toMatchObject({ importing: false, result: null, error });
    expect(bench.names()).toEqual(names);
    expect(bench.subscribers('license-import-progress')).toBe(0);
  });

  test('a fresh showing of the pane drops an earlier outcome, and an import still running reports to it no more', async () => {
    let answer;
    const bench = importBench(() => new Promise((resolve) => { answer = resolve; }));
    const importing = bench.licenseImport.importFile(csv('l.csv'));
    await Promise.resolve();
    bench.licenseImport.start();
    answer(answered);
    await importing;
    expect(bench.state.licenseImport).toEqual({ importing: false, progress: 0, step: '', result: null, error: null });
    // The list is reloaded all the same: the licences were stored.
    expect(bench.names()).toEqual(['import_ilok_csv', 'refresh_plugins_from_db']);
  });

  test('the error and the result are dismissed one at a time', async () => {
    const bench = importBench();
    await bench.licenseImport.importFile(csv('l.txt'));
    bench.licenseImport.dismissError();
    expect(bench.state.licenseImport.error).toBeNull();
    await bench.licenseImport.importFile(csv('l.csv'));
    bench.licenseImport.dismissResult();
    expect(bench.state.licenseImport.result).toBeNull();
  });
});
