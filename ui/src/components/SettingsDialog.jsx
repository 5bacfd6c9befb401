import { Download, FolderOpen, Plus, Trash2, X } from 'lucide-react';
import { foldersOfType } from '../logic/settingsEdits.js';
import BinMovingModal from './BinMovingModal.jsx';
import BinSettingsSection from './BinSettingsSection.jsx';
import PluginLocationBox from './PluginLocationBox.jsx';
import ResetConfirmModal from './ResetConfirmModal.jsx';
import Modal from './Modal.jsx';
import SettingsNotice from './SettingsNotice.jsx';
import SettingsSection from './SettingsSection.jsx';

const LOCATION_BOXES = [
  { type: 'component', title: 'Audio Units (.component)', dot: 'bg-blue-500' },
  { type: 'vst', title: 'VST', dot: 'bg-green-500' },
  { type: 'vst3', title: 'VST3', dot: 'bg-purple-500' },
  { type: 'aax', title: 'AAX', dot: 'bg-orange-500' },
];

// The page settings and the bin, as the root's working copy has them (`form`); every edit, the
// save, the bin's emptying and the reset are the root's (`actions`). The root keeps the working
// copy while the dialog is closed, so edits left by the close button come back at the next
// opening.
export default function SettingsDialog({ isOpen, form, actions }) {
  if (!isOpen) return null;
  const { working, binStats, emptying, movingBin, confirmingEmpty, confirmingReset, resetting, notices } = form;

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      {/* Escape is the header's close button; while the bin moves, its own modal takes it. */}
      <Modal aria-labelledby="settings-title" onEscape={actions.close} className="relative mx-4 flex max-h-[80vh] w-full max-w-lg flex-col rounded-2xl bg-white shadow-2xl">
        <header className="flex items-center justify-between border-b border-[var(--border-light)] px-6 py-4">
          <h2 id="settings-title" className="text-lg font-semibold text-[var(--text-dark)]">Settings</h2>
          <button type="button" onClick={actions.close} aria-label="Close settings" className="rounded p-1 text-[var(--text-muted)] hover:bg-black/5">
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </header>

        <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5">
          <SettingsSection
            icon={FolderOpen}
            iconClassName="text-[var(--accent-dark)]"
            title="Default Plugin Locations"
            description="Standard macOS audio plugin directories (includes subdirectories)"
          >
            {notices.locationChanged && (
              <SettingsNotice
                title="Default plugin location changed"
                text={'Save your settings and run "Refresh Plugins" to update your catalogue with plugins from the new location.'}
                onDismiss={() => actions.dismissNotice('locationChanged')}
              />
            )}
            {LOCATION_BOXES.map((box) => (
              <PluginLocationBox
                key={box.type}
                title={box.title}
                dotClassName={box.dot}
                folders={foldersOfType(working, box.type)}
                onChange={actions.changeLocation}
              />
            ))}
          </SettingsSection>

          <SettingsSection
            icon={FolderOpen}
            iconClassName="text-[var(--accent-dark)]"
            title="Custom Plugin Folders"
            description="Additional folders to scan for plugins (includes subdirectories)"
          >
            {notices.customAdded && (
              <SettingsNotice
                title="Custom folder added"
                text={'Save your settings and run "Refresh Plugins" from the main menu to scan your custom locations and add new plugins to the catalogue.'}
                onDismiss={() => actions.dismissNotice('customAdded')}
              />
            )}
            {notices.customRemoved && (
              <SettingsNotice
                tone="red"
                title="Custom folder removed"
                text={'Save your settings and run "Refresh Plugins" to remove plugins from this location from your catalogue.'}
                onDismiss={() => actions.dismissNotice('customRemoved')}
              />
            )}
            <ul className="mb-3 space-y-1.5">
              {(working.customFolders ?? []).map((folder) => (
                <li key={folder} className="flex items-center gap-2 rounded-lg bg-sky-50 px-3 py-2" data-testid="custom-folder">
                  <span className="min-w-0 flex-1 break-words font-mono text-xs text-[var(--text-dark)]">{folder}</span>
                  <button
                    type="button"
                    onClick={() => actions.removeFolder(folder)}
                    aria-label={`Remove ${folder}`}
                    className="shrink-0 rounded p-1 text-red-500 hover:bg-red-100"
                  >
                    <X className="h-4 w-4" aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
            <button type="button" className="btn-accent inline-flex items-center gap-1.5 text-sm" onClick={actions.addFolder}>
              <Plus className="h-4 w-4" aria-hidden="true" />
              Add Custom Folder
            </button>
          </SettingsSection>

          <SettingsSection
            icon={Download}
            iconClassName="text-[var(--accent-dark)]"
            title="CSV Export Location"
            description="Where exported plugin lists will be saved"
          >
            <div className="flex items-center gap-2">
              <span className="min-w-0 flex-1 break-words font-mono text-xs text-[var(--text-dark)]" data-testid="export-path">
                {working.exportPath || 'Not set'}
              </span>
              <button type="button" className="btn-light shrink-0 text-sm" onClick={actions.browseExport} aria-label="Browse export location">
                Browse
              </button>
            </div>
          </SettingsSection>

          <BinSettingsSection
            binPath={working.binPath}
            onBrowse={actions.browseBin}
            stats={binStats}
            emptying={emptying}
            confirmingEmpty={confirmingEmpty}
            onAskEmpty={actions.askEmpty}
            onCancelEmpty={actions.cancelEmpty}
            onConfirmEmpty={actions.emptyBin}
          />

          <div className="border-t border-[var(--border-light)] pt-5 text-center">
            <button
              type="button"
              onClick={actions.askReset}
              disabled={resetting}
              className="inline-flex items-center gap-1.5 rounded-full bg-red-600 px-5 py-2 text-sm font-semibold text-white hover:bg-red-700 disabled:cursor-not-allowed disabled:opacity-40"
            >
              <Trash2 className="h-4 w-4" aria-hidden="true" />
              Reset Vosterly
            </button>
            <p className="mt-1 text-xs text-[var(--text-muted)]">Clear all cached data and exit the application</p>
          </div>
        </div>

        <footer className="flex justify-end gap-2 border-t border-[var(--border-light)] px-6 py-4">
          <button type="button" className="btn-light" onClick={actions.cancel}>Cancel</button>
          <button type="button" className="btn-accent" onClick={actions.save}>Save Settings</button>
        </footer>

        {movingBin && <BinMovingModal />}
        {confirmingReset && <ResetConfirmModal onCancel={actions.cancelReset} onConfirm={actions.reset} />}
      </Modal>
    </div>
  );
}
