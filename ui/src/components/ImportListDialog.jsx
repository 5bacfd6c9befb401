import { CircleAlert, CircleCheck, FileText, Loader2, Upload, X } from 'lucide-react';
import Modal from './Modal.jsx';

function fileNameOf(path) {
  return path.slice(path.lastIndexOf('/') + 1) || path;
}

// Fills in tags and licence data of plug-ins already listed from a list exported earlier. The
// root chooses, checks and imports the file (`listImport` is what it has so far); the dialog
// shows that and reports the choice, the import, "Done" and the closing.
export default function ImportListDialog({ isOpen, listImport, onChooseFile, onImport, onDone, onClose }) {
  const { file, validating, importing, error, result } = listImport;
  const busy = validating || importing;
  if (!isOpen) return null;

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <Modal aria-label="Import Plugin List" onEscape={onClose} className="relative w-full max-w-md rounded-xl bg-white p-6 shadow-2xl">
        <button type="button" aria-label="Close" disabled={busy} className="absolute top-4 right-4 rounded p-1 text-gray-500 hover:bg-gray-100 disabled:opacity-40" onClick={onClose}>
          <X className="h-5 w-5" />
        </button>
        <h2 className="mb-2 text-lg font-bold text-[var(--text-dark)]">Import Plugin List</h2>
        <p className="mb-4 text-sm text-gray-600">
          This feature allows you to import a previously exported Vosterly CSV file. It does not add plugins to your list, but rather fills in Tags and Authentication method/license key of plugins that already exist.
        </p>
        {result ? (
          <div className="flex flex-col gap-3" data-testid="import-result">
            <div className="flex gap-2 rounded-lg border border-green-200 bg-green-50 p-3 text-sm text-green-800">
              <CircleCheck className="h-5 w-5 shrink-0" aria-hidden="true" />
              <div>
                <div className="font-semibold">Import Complete</div>
                <div>Imported Plugin Details: {result.imported_count}</div>
                {result.failed_count > 0 ? <div>Failed Plugin Details: {result.failed_count}</div> : null}
              </div>
            </div>
            <div className="max-h-60 overflow-y-auto text-sm">
              {result.imported_plugins?.length ? (
                <div className="mb-2">
                  <div className="font-medium text-gray-700">Successfully Imported:</div>
                  {result.imported_plugins.map((line, index) => (
                    <div key={index} className="flex items-center gap-1.5 text-gray-700">
                      <CircleCheck className="h-3 w-3 text-green-600" aria-hidden="true" />
                      {line}
                    </div>
                  ))}
                </div>
              ) : null}
              {result.failed_plugins?.length ? (
                <div>
                  <div className="font-medium text-gray-700">Failed to Match:</div>
                  {result.failed_plugins.map((line, index) => (
                    <div key={index} className="flex items-center gap-1.5 text-gray-700">
                      <CircleAlert className="h-3 w-3 text-red-600" aria-hidden="true" />
                      {line}
                    </div>
                  ))}
                </div>
              ) : null}
            </div>
            <button
              type="button"
              data-autofocus
              className="btn-accent w-full"
              onClick={onDone}
            >
              Done
            </button>
          </div>
        ) : (
          <div className="flex flex-col gap-3">
            <div className="text-sm font-medium text-gray-700">Select CSV File</div>
            <button
              type="button"
              disabled={busy}
              className="flex w-full flex-col items-center gap-1 rounded-lg border-2 border-dashed border-gray-300 p-4 text-sm text-gray-600 hover:border-[var(--accent)] disabled:opacity-60"
              onClick={onChooseFile}
            >
              {validating ? (
                <span className="flex items-center gap-2">
                  <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                  Validating...
                </span>
              ) : file ? (
                <>
                  <span className="flex items-center gap-2 font-medium text-[var(--text-dark)]">
                    <FileText className="h-4 w-4" aria-hidden="true" />
                    {fileNameOf(file)}
                  </span>
                  <span className="font-mono text-xs break-all text-gray-500">{file}</span>
                </>
              ) : (
                <span className="flex items-center gap-2">
                  <Upload className="h-4 w-4" aria-hidden="true" />
                  Click to select CSV file
                </span>
              )}
            </button>
            {error ? (
              <div role="alert" className="flex gap-2 rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700">
                <CircleAlert className="h-5 w-5 shrink-0" aria-hidden="true" />
                <span>{error}</span>
              </div>
            ) : null}
            <button type="button" className="btn-accent flex w-full items-center justify-center gap-2 disabled:opacity-50" disabled={!file || Boolean(error) || busy} onClick={onImport}>
              {importing ? (
                <>
                  <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                  Importing...
                </>
              ) : (
                <>
                  <Upload className="h-4 w-4" aria-hidden="true" />
                  Import
                </>
              )}
            </button>
          </div>
        )}
      </Modal>
    </div>
  );
}
