// Importing the licence list that the licence manager exports: the file's text goes to the
// back end whole, which matches its licences to plug-ins and reports its progress as it goes;
// the list is then reloaded, so the plug-ins show their licences. The pane starts afresh each
// time it is shown: an import it was left during goes on, and its outcome is no longer shown.
import { licenseFileError } from '../logic/licenseFile.js';
import { setsPart, withPart } from './stateChanges.js';

export function freshLicenseImport() {
  return { importing: false, progress: 0, step: '', result: null, error: null };
}

const pane = (fields) => setsPart('licenseImport', fields);

export const licenseImportChanges = {
  licenseImportShown: (state) => ({ ...state, licenseImport: freshLicenseImport() }),
  licenseImportBegun: pane({ importing: true, progress: 0, step: 'Parsing CSV file...', error: null, result: null }),
  licenseImportProgressed: (state, { progress, step }) => withPart(state, 'licenseImport', { progress, step }),
  licenseImportAnswered: (state, { result }) => withPart(state, 'licenseImport', { result, progress: 100, step: 'Import complete!' }),
  licenseImportFailed: (state, { error }) => withPart(state, 'licenseImport', { error }),
  licenseImportEnded: pane({ importing: false }),
  licenseImportErrorDismissed: pane({ error: null }),
  licenseImportResultDismissed: pane({ result: null }),
};

export function createLicenseImportFlows({ bridge, dispatch, flows }) {
  // Bumped by each fresh start of the pane: what an earlier import reports then goes nowhere.
  let shown = 0;
  const dispatchFor = (showing) => (action) => {
    if (showing === shown) dispatch(action);
  };

  function start() {
    shown++;
    dispatch({ type: 'licenseImportShown' });
  }

  async function importText(csvContent) {
    const change = dispatchFor(shown);
    change({ type: 'licenseImportBegun' });
    let unsubscribe = null;
    try {
      unsubscribe = bridge.subscribeEvent('license-import-progress', ({ payload }) => {
        change({ type: 'licenseImportProgressed', progress: Number(payload?.progress) || 0, step: String(payload?.step ?? '') });
      });
      const result = await bridge.callCommand('import_ilok_csv', { csvContent });
      unsubscribe();
      unsubscribe = null;
      change({ type: 'licenseImportAnswered', result });
      await flows.reloadFromDatabase();
    } catch (failure) {
      unsubscribe?.();
      console.error('Failed to import iLok CSV:', failure);
      change({ type: 'licenseImportFailed', error: String(failure) });
    } finally {
      change({ type: 'licenseImportEnded' });
    }
  }

  // The file the user chose: only its name is checked here, the back end reads the rest.
  async function importFile(file) {
    const change = dispatchFor(shown);
    const wrongName = licenseFileError(file);
    if (wrongName) {
      change({ type: 'licenseImportFailed', error: wrongName });
      return;
    }
    let text;
    try {
      text = await file.text();
    } catch (failure) {
      console.error('Failed to read file:', failure);
      change({ type: 'licenseImportFailed', error: 'Failed to read file' });
      return;
    }
    await importText(text);
  }

  const dismissError = () => dispatch({ type: 'licenseImportErrorDismissed' });
  const dismissResult = () => dispatch({ type: 'licenseImportResultDismissed' });

  return { start, importFile, dismissError, dismissResult };
}
