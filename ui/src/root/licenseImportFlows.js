// Importing the licence list that the licence manager exports: the file's text goes to the
// back end whole, which matches its licences to plug-ins and reports its progress as it goes;
// the list is then reloaded, so the plug-ins show their licences. The pane starts afresh each
// time it is shown: an import it was left during goes on, and its outcome is no longer shown.
import { licenseFileError } from '../logic/licenseFile.js';

export function freshLicenseImport() {
  return { importing: false, progress: 0, step: '', result: null, error: null };
}

export function createLicenseImportFlows({ bridge, set, flows }) {
  // Bumped by each fresh start of the pane: what an earlier import reports then goes nowhere.
  let shown = 0;
  const changeFor = (showing) => (fields) => {
    if (showing === shown) set.setLicenseImport((state) => ({ ...state, ...fields }));
  };

  function start() {
    shown++;
    set.setLicenseImport(freshLicenseImport());
  }

  async function importText(csvContent) {
    const change = changeFor(shown);
    change({ importing: true, progress: 0, step: 'Parsing CSV file...', error: null, result: null });
    let unsubscribe = null;
    try {
      unsubscribe = bridge.subscribeEvent('license-import-progress', ({ payload }) => {
        change({ progress: Number(payload?.progress) || 0, step: String(payload?.step ?? '') });
      });
      const result = await bridge.callCommand('import_ilok_csv', { csvContent });
      unsubscribe();
      unsubscribe = null;
      change({ result, progress: 100, step: 'Import complete!' });
      await flows.reloadFromDatabase();
    } catch (failure) {
      unsubscribe?.();
      console.error('Failed to import iLok CSV:', failure);
      change({ error: String(failure) });
    } finally {
      change({ importing: false });
    }
  }

  // The file the user chose: only its name is checked here, the back end reads the rest.
  async function importFile(file) {
    const change = changeFor(shown);
    const wrongName = licenseFileError(file);
    if (wrongName) {
      change({ error: wrongName });
      return;
    }
    let text;
    try {
      text = await file.text();
    } catch (failure) {
      console.error('Failed to read file:', failure);
      change({ error: 'Failed to read file' });
      return;
    }
    await importText(text);
  }

  const dismissError = () => set.setLicenseImport((state) => ({ ...state, error: null }));
  const dismissResult = () => set.setLicenseImport((state) => ({ ...state, result: null }));

  return { start, importFile, dismissError, dismissResult };
}
