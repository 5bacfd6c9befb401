import { describe, expect, test, vi } from 'vitest';
import { INVALID_LIST_FORMAT } from './listImportFlows.js';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});

const result = { imported_count: 2, failed_count: 1, failed: [] };

function importBench({ answers = {}, chosenPath = '/h/list.csv' } = {}) {
  return rootBench({
    chosenPath,
    state: { importDialogOpen: true },
    answers: { validate_import_csv: true, import_plugin_data: result, get_tags: { tags: [], plugin_tags: {} }, refresh_plugins_from_db: { plugins: [], errors: [] }, ...answers },
  });
}

describe('importing a list', () => {
  test('a checked file is imported, the tags reloaded, and "Done" reloads the list and tells the outcome', async () => {
    const bench = importBench();
    await bench.listImport.chooseFile();
    expect(bench.bridge.choices).toEqual([{ multiple: false, filters: [{ name: 'CSV Files', extensions: ['csv'] }] }]);
    expect(bench.state.listImport).toMatchObject({ file: '/h/list.csv', validating: false, error: null });
    await bench.listImport.runImport();
    expect(bench.names()).toEqual(['validate_import_csv', 'import_plugin_data', 'get_tags']);
    expect(bench.calls[1].args).toEqual({ filePath: '/h/list.csv' });
    expect(bench.state.listImport).toMatchObject({ importing: false, result });
    await bench.listImport.done();
    expect(bench.state.importDialogOpen).toBe(false);
    expect(bench.names().at(-1)).toBe('refresh_plugins_from_db');
  });

  test.each([
    ['a file that is no exported list', { validate_import_csv: false }, INVALID_LIST_FORMAT],
    ['a file that cannot be checked', { validate_import_csv: () => { throw 'No such file'; } }, 'Failed to select file. Please try again.'],
  ])('%s is named and not imported', async (_, answers, error) => {
    const bench = importBench({ answers });
    await bench.listImport.chooseFile();
    expect(bench.state.listImport).toMatchObject({ file: '/h/list.csv', validating: false, error });
    await bench.listImport.runImport();
    expect(bench.names()).toEqual(['validate_import_csv']);
  });

  test('a good file chosen after a refused one in the same dialog clears the refusal and is imported', async () => {
    const files = ['/h/other.csv', '/h/list.csv'];
    const bench = importBench({
      chosenPath: () => files.shift(),
      answers: { validate_import_csv: ({ filePath }) => filePath === '/h/list.csv' },
    });
    await bench.listImport.chooseFile();
    expect(bench.state.listImport).toMatchObject({ file: '/h/other.csv', error: INVALID_LIST_FORMAT });
    await bench.listImport.chooseFile();
    expect(bench.state.listImport).toMatchObject({ file: '/h/list.csv', validating: false, error: null });
    await bench.listImport.runImport();
    expect(bench.calls.filter((call) => call.name === 'import_plugin_data')).toEqual([{ name: 'import_plugin_data', args: { filePath: '/h/list.csv' } }]);
    expect(bench.state.listImport.result).toEqual(result);
  });

  test('a cancelled choice keeps what was there; a failed panel says so', async () => {
    const bench = importBench({ chosenPath: null });
    await bench.listImport.chooseFile();
    expect(bench.state.listImport).toMatchObject({ file: null, error: null });
    expect(bench.calls).toEqual([]);
    const broken = importBench({ chosenPath: () => { throw 'no panel'; } });
    await broken.listImport.chooseFile();
    expect(broken.state.listImport.error).toBe('Failed to select file. Please try again.');
  });

  test('a failed import says so and reloads nothing', async () => {
    const bench = importBench({ answers: { import_plugin_data: () => { throw 'database is locked'; } } });
    await bench.listImport.chooseFile();
    await bench.listImport.runImport();
    expect(bench.state.listImport).toMatchObject({ importing: false, result: null, error: 'Import failed: database is locked' });
    expect(bench.names()).toEqual(['validate_import_csv', 'import_plugin_data']);
  });

  test('the dialog cannot close while it imports', async () => {
    let answer;
    const bench = importBench({ answers: { import_plugin_data: () => new Promise((resolve) => { answer = resolve; }) } });
    await bench.listImport.chooseFile();
    const importing = bench.listImport.runImport();
    bench.listImport.close();
    expect(bench.state.importDialogOpen).toBe(true);
    answer(result);
    await importing;
    bench.listImport.close();
    expect(bench.state.importDialogOpen).toBe(false);
  });

  test('closed without "Done" after an import, it reads the list again and tells nothing', async () => {
    const stored = [{ id: 'a', manual_license: { type: 'serial', serial_number: 'K-1' } }];
    const bench = importBench({ answers: { refresh_plugins_from_db: { plugins: stored, errors: [] } } });
    await bench.listImport.chooseFile();
    await bench.listImport.runImport();
    bench.listImport.close();
    expect(bench.state.importDialogOpen).toBe(false);
    await vi.waitFor(() => expect(bench.state.plugins).toEqual(stored));
    expect(bench.names()).toEqual(['validate_import_csv', 'import_plugin_data', 'get_tags', 'refresh_plugins_from_db']);
    expect(bench.state.successMessage).toBeNull();
  });

  test('closed before anything was imported, it reads nothing', async () => {
    const bench = importBench({ answers: { validate_import_csv: false } });
    await bench.listImport.chooseFile();
    bench.listImport.close();
    expect(bench.state.importDialogOpen).toBe(false);
    expect(bench.names()).toEqual(['validate_import_csv']);
  });

  test('what it shows stays a short while after closing', async () => {
    const bench = importBench();
    await bench.listImport.chooseFile();
    bench.listImport.close();
    expect(bench.pendingTimers()).toEqual([300]);
    expect(bench.state.listImport.file).toBe('/h/list.csv');
    bench.runTimers(300);
    expect(bench.state.listImport).toEqual({ file: null, validating: false, importing: false, error: null, result: null });
  });
});
