// Importing a list exported earlier, to fill in tags and licence data of plug-ins already
// listed: the file is chosen and checked, then imported. What the dialog shows survives its
// closing until a short while after, when it is emptied for the next opening; the tags are
// reloaded as soon as an import has stored its data, and the list once the dialog is closed
// after it, however it is closed.
import { withFields, withPart } from './stateChanges.js';

const RESET_DELAY_MS = 300;

export const INVALID_LIST_FORMAT =
  'Invalid CSV format. Please ensure this is a Vosterly export file with the correct column headers.';
const CHOOSE_FAILED = 'Failed to select file. Please try again.';

export function emptyListImport() {
  return { file: null, validating: false, importing: false, error: null, result: null };
}

const dialogWith = (state, fields) => withPart(state, 'listImport', fields);

export const listImportChanges = {
  importDialogOpened: (state) => withFields(state, { importDialogOpen: true }),
  importDialogClosed: (state) => withFields(state, { importDialogOpen: false }),
  importDialogEmptied: (state) => ({ ...state, listImport: emptyListImport() }),
  listFileChosen: (state, { file }) => dialogWith(state, { file, error: null, result: null, validating: true }),
  listFileChecked: (state) => dialogWith(state, { validating: false }),
  listImportBegun: (state) => dialogWith(state, { importing: true, result: null }),
  listImportAnswered: (state, { result }) => dialogWith(state, { result }),
  listImportEnded: (state) => dialogWith(state, { importing: false }),
  listImportFailed: (state, { error }) => dialogWith(state, { error }),
};

export function createListImportFlows({ bridge, get, dispatch, schedule, flows, importComplete }) {
  const failed = (error) => dispatch({ type: 'listImportFailed', error });
  const busy = () => get().listImport.validating || get().listImport.importing;
  // Only the newest closing empties the dialog: a closing, a reopening and a closing again
  // empty it once, a short while after the last.
  let closings = 0;

  const open = () => dispatch({ type: 'importDialogOpened' });

  function shut() {
    dispatch({ type: 'importDialogClosed' });
    const closing = ++closings;
    schedule(() => {
      if (closing === closings) dispatch({ type: 'importDialogEmptied' });
    }, RESET_DELAY_MS);
  }

  async function chooseFile() {
    let path;
    try {
      path = await bridge.choosePath({ multiple: false, filters: [{ name: 'CSV Files', extensions: ['csv'] }] });
    } catch (failure) {
      console.error('Failed to select file:', failure);
      failed(CHOOSE_FAILED);
      return;
    }
    if (typeof path !== 'string') return;
    dispatch({ type: 'listFileChosen', file: path });
    try {
      const valid = await bridge.callCommand('validate_import_csv', { filePath: path });
      if (valid === false) failed(INVALID_LIST_FORMAT);
    } catch (failure) {
      console.error('Failed to validate file:', failure);
      failed(CHOOSE_FAILED);
    }
    dispatch({ type: 'listFileChecked' });
  }

  async function runImport() {
    const { file, error } = get().listImport;
    if (!file || error || busy()) return;
    dispatch({ type: 'listImportBegun' });
    try {
      const result = await bridge.callCommand('import_plugin_data', { filePath: file });
      dispatch({ type: 'listImportAnswered', result });
      flows.reloadTags();
    } catch (failure) {
      console.error('Failed to import list:', failure);
      failed(`Import failed: ${failure}`);
    }
    dispatch({ type: 'listImportEnded' });
  }

  // Closed without "Done" after an import, the list is read again all the same: the licence
  // data the import stored shows at once, with no banner, as the tags do.
  function close() {
    if (busy()) return;
    const imported = Boolean(get().listImport.result);
    shut();
    if (imported) flows.reloadFromDatabase();
  }

  // "Done" after an import: the list is reloaded and the outcome told in the banner.
  function done() {
    const { result } = get().listImport;
    if (busy() || !result) return;
    importComplete(result.imported_count, result.failed_count);
    shut();
  }

  return { open, close, chooseFile, runImport, done };
}
