import { useLayoutEffect, useRef } from 'react';
import { CircleAlert, CircleCheck, FileText, LoaderCircle, Upload, X } from 'lucide-react';
import { licenseMatchLine } from '../logic/messages.js';
import { useFocusBackAfter } from './useFocusBackAfter.js';

const HELP_STEPS = [
  'Open the iLok License Manager application',
  'Go to File > Export > Export to CSV...',
  'Save the CSV file to your computer',
  'Click "Choose CSV File" above and select the exported file',
];

// Imports the licence list that the licence manager exports. The root reads the chosen file and
// imports it (`licenseImport` is how far it is); the pane shows that and reports the choice.
export default function LicenseImportPane({ licenseImport, licenseImportActions }) {
  const { importing, progress, step, result, error } = licenseImport;
  const fileInput = useRef(null);
  // Disabled while the import runs, the button that started it has the focus again after it.
  const chooseButton = useRef(null);
  useFocusBackAfter(importing, chooseButton);
  // Each showing of the pane starts afresh, before anything of an earlier one is drawn.
  useLayoutEffect(() => licenseImportActions.start(), [licenseImportActions]);

  const chooseFile = async (event) => {
    const input = event.target;
    const file = input.files?.[0];
    if (!file) return;
    await licenseImportActions.importFile(file);
    // Emptied, so choosing the same file again imports it again.
    input.value = '';
  };

  return (
    <div className="max-w-3xl">
      <h1 className="text-2xl font-semibold text-[var(--text-dark)]">License Types</h1>
      <p className="mb-6 mt-1 text-sm text-[var(--text-muted)]">Manage plugin licenses and authorization information</p>

      <section className="mb-5 rounded-xl bg-gray-100 p-5">
        <div className="mb-4 flex items-start gap-3">
          <FileText className="mt-0.5 h-6 w-6 shrink-0 text-blue-600" aria-hidden="true" />
          <div>
            <h2 className="font-semibold text-[var(--text-dark)]">iLok CSV Import</h2>
            <p className="text-sm text-[var(--text-muted)]">Import your iLok license CSV to automatically label plugins and display license details</p>
          </div>
        </div>
        {/* A button of its own opens the hidden file input's chooser, so Tab reaches it and
            Enter or Space opens it, as a click does. */}
        <input id="csv-file-input" ref={fileInput} type="file" accept=".csv" className="hidden" tabIndex={-1} disabled={importing} onChange={chooseFile} />
        <button
          ref={chooseButton}
          type="button"
          disabled={importing}
          onClick={() => fileInput.current?.click()}
          className={`inline-flex items-center gap-2 rounded-full px-5 py-2 text-sm font-semibold text-white ${
            importing ? 'cursor-not-allowed bg-gray-400' : 'cursor-pointer bg-blue-600 hover:bg-blue-700'
          }`}
        >
          {importing ? <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Upload className="h-4 w-4" aria-hidden="true" />}
          {importing ? 'Importing...' : 'Choose CSV File'}
        </button>

        {importing && (
          <div className="mt-4" data-testid="import-progress">
            <div className="mb-1 flex justify-between text-sm text-[var(--text-dark)]">
              <span>{step}</span>
              <span>{Math.round(progress)}%</span>
            </div>
            <div className="h-2 overflow-hidden rounded-full bg-white">
              <div className="h-full rounded-full bg-blue-600 transition-[width] duration-300" style={{ width: `${progress}%` }} />
            </div>
          </div>
        )}
      </section>

      {error && (
        <div role="alert" className="mb-5 flex items-start gap-2 rounded-xl border border-red-300 bg-red-50 p-4 text-sm text-red-800">
          <CircleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
          <span className="min-w-0 flex-1 break-words">{error}</span>
          <button type="button" aria-label="Dismiss error" onClick={licenseImportActions.dismissError} className="shrink-0 rounded p-0.5 hover:bg-red-100">
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      )}

      {/* Shown once the list has been reloaded, when the progress bar has gone. */}
      {result && !importing && (
        <div role="status" className="mb-5 flex items-start gap-2 rounded-xl border border-green-300 bg-green-50 p-4 text-sm text-green-800" data-testid="import-result">
          <CircleCheck className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <p className="font-semibold">Import completed successfully!</p>
            <p>{licenseMatchLine(result.matched_count, result.total_count)}</p>
          </div>
          <button type="button" aria-label="Dismiss result" onClick={licenseImportActions.dismissResult} className="shrink-0 rounded p-0.5 hover:bg-green-100">
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      )}

      <section className="rounded-xl bg-sky-50 p-5 text-sm text-[var(--text-dark)]">
        <p className="mb-2 font-semibold">How to export your iLok licenses:</p>
        <ol className="space-y-1">
          {HELP_STEPS.map((text, index) => (
            <li key={text}>
              <span className="mr-1 font-semibold">{index + 1}.</span>
              {text}
            </li>
          ))}
        </ol>
      </section>
    </div>
  );
}
