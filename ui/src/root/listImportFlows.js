// Importing a list exported earlier, to fill in tags and licence data of plug-ins already
// listed: the file is chosen and checked, then imported. What the dialog shows survives its
// closing until a short while after, when it is emptied for the next opening; the tags are
// reloaded as soon as an import has stored its data, however the dialog is closed afterwards.
const RESET_DELAY_MS = 300;

export const INVALID_LIST_FORMAT =
  'Invalid CSV format. Please ensure this is a Vosterly export file with the correct column headers.';
const CHOOSE_FAILED = 'Failed to select file. Please try again.';

export function emptyListImport() {
  return { file: null, validating: false, importing: false, error: null, result: null };
}

export function createListImportFlows({ bridge, get, set, schedule, flows, importComplete }) {
  const change = (fields) => set.setListImport((state) => ({ ...state, ...fields }));
  const busy = () => get().listImport.validating || get().listImport.importing;
  // Only the newest closing empties the dialog: a closing, a reopening and a closing again
  // empty it once, a short while after the last.
  let closings = 0;

  const open = () => set.setImportDialogOpen(true);

  function close() {
    if (busy()) return;
    set.setImportDialogOpen(false);
    const closing = ++closings;
    schedule(() => {
      if (closing === closings) set.setListImport(emptyListImport());
    }, RESET_DELAY_MS);
  }

  async function chooseFile() {
    let path;
    try {
      path = await bridge.choosePath({ multiple: false, filters: [{ name: 'CSV Files', extensions: ['csv'] }] });
    } catch (failure) {
      console.error('Failed to select file:', failure);
      change({ error: CHOOSE_FAILED });
      return;
    }
    if (typeof path !== 'string') return;
    change({ file: path, error: null, result: null, validating: true });
    try {
      const valid = await bridge.callCommand('validate_import_csv', { filePath: path });
      if (valid === false) change({ error: INVALID_LIST_FORMAT });
    } catch (failure) {
      console.error('Failed to validate file:', failure);
      change({ error: CHOOSE_FAILED });
    }
    change({ validating: false });
  }

  async function runImport() {
    const { file, error } = get().listImport;
    if (!file || error || busy()) return;
    change({ importing: true, result: null });
    try {
      const result = await bridge.callCommand('import_plugin_data', { filePath: file });
      change({ result });
      flows.reloadTags();
    } catch (failure) {
      console.error('Failed to import list:', failure);
      change({ error: `Import failed: ${failure}` });
    }
    change({ importing: false });
  }

  // "Done" after an import: the list is reloaded and the outcome told in the banner.
  function done() {
    const { result } = get().listImport;
    if (busy() || !result) return;
    importComplete(result.imported_count, result.failed_count);
    close();
  }

  return { open, close, chooseFile, runImport, done };
}
