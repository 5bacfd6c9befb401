import { useCallback, useEffect, useState } from 'react';
import { Download, FolderOpen, Plus, Trash2, X } from 'lucide-react';
import { alert, callCommand, choosePath } from '../bridge.js';
import { forgetUiSettings } from '../logic/uiSettings.js';
import {
  addCustomFolder,
  binPathInFolder,
  foldersOfType,
  removeCustomFolder,
  replacePluginFolder,
} from '../logic/settingsEdits.js';
import { binMoveNeeded, moveBinThenSave, saveBackEndSettings } from '../logic/saveSettings.js';
import BinMovingModal from './BinMovingModal.jsx';
import BinSettingsSection from './BinSettingsSection.jsx';
import PluginLocationBox from './PluginLocationBox.jsx';
import ResetConfirmModal from './ResetConfirmModal.jsx';
import Modal from './Modal.jsx';
import SettingsNotice from './SettingsNotice.jsx';
import SettingsSection from './SettingsSection.jsx';
import { binEmptiedMessage } from '../logic/messages.js';

const LOCATION_BOXES = [
  { type: 'component', title: 'Audio Units (.component)', dot: 'bg-blue-500' },
  { type: 'vst', title: 'VST', dot: 'bg-green-500' },
  { type: 'vst3', title: 'VST3', dot: 'bg-purple-500' },
  { type: 'aax', title: 'AAX', dot: 'bg-orange-500' },
];

const NO_NOTICES = { locationChanged: false, customAdded: false, customRemoved: false };

// A folder chooser that never throws: a chooser that cannot be shown counts as cancelled.
async function chooseFolder(title) {
  try {
    return await choosePath({ directory: true, multiple: false, title });
  } catch (error) {
    console.error('Failed to open the folder chooser:', error);
    return null;
  }
}

// The page settings and the bin. Edits change a working copy only; "Save Settings" is the one
// moment they reach the back end, and the page stores them only once the back end has taken
// them all. The root keeps this component mounted, so edits left by the close button come back
// at the next opening.
export default function SettingsDialog({ isOpen, onClose, settings, onSaveSettings }) {
  const [working, setWorking] = useState(settings);
  const [binStats, setBinStats] = useState({ count: 0, total_size: 0 });
  const [emptying, setEmptying] = useState(false);
  const [movingBin, setMovingBin] = useState(false);
  const [confirmingEmpty, setConfirmingEmpty] = useState(false);
  const [confirmingReset, setConfirmingReset] = useState(false);
  const [resetting, setResetting] = useState(false);
  const [notices, setNotices] = useState(NO_NOTICES);

  useEffect(() => {
    setWorking(settings);
    setNotices(NO_NOTICES);
  }, [settings]);

  const loadBinStats = useCallback(async () => {
    try {
      const [count, totalSize] = await callCommand('get_bin_stats_command', {});
      setBinStats({ count: Number(count) || 0, total_size: Number(totalSize) || 0 });
    } catch (error) {
      console.error('Failed to load bin stats:', error);
    }
  }, []);

  useEffect(() => {
    if (isOpen) loadBinStats();
  }, [isOpen, loadBinStats]);

  if (!isOpen) return null;

  const notice = (name, on) => setNotices((current) => ({ ...current, [name]: on }));

  const changeLocation = async (folder) => {
    const chosen = await chooseFolder('Select New Plugin Location');
    if (!chosen) return;
    setWorking((current) => replacePluginFolder(current, folder, chosen));
    notice('locationChanged', true);
  };

  const addFolder = async () => {
    const chosen = await chooseFolder('Select Custom Plugin Folder');
    if (!chosen) return;
    const next = addCustomFolder(working, chosen);
    if (!next) return;
    setWorking(next);
    notice('customAdded', true);
  };

  const removeFolder = (folder) => {
    setWorking((current) => removeCustomFolder(current, folder));
    notice('customRemoved', true);
  };

  const browseExport = async () => {
    const chosen = await chooseFolder('Select Export Location');
    if (chosen) setWorking((current) => ({ ...current, exportPath: chosen }));
  };

  const browseBin = async () => {
    const chosen = await chooseFolder('Select Vosterly Bin Location');
    if (chosen) setWorking((current) => ({ ...current, binPath: binPathInFolder(chosen) }));
  };

  const emptyBin = async () => {
    setEmptying(true);
    try {
      const deleted = await callCommand('empty_bin_command', {});
      setBinStats({ count: 0, total_size: 0 });
      setConfirmingEmpty(false);
      alert(binEmptiedMessage(deleted));
    } catch (error) {
      console.error('Failed to empty bin:', error);
      alert(`Error emptying bin: ${error}`);
    } finally {
      setEmptying(false);
    }
  };

  const finishSave = () => {
    onSaveSettings(working);
    setNotices(NO_NOTICES);
    onClose();
  };

  // A refused save keeps the dialog open with the edits, and the page does not store settings
  // the back end does not have; the saves before the refused one stay done.
  const save = async () => {
    if (binMoveNeeded(working, settings)) {
      setMovingBin(true);
      try {
        await moveBinThenSave(working, callCommand);
        await loadBinStats();
        finishSave();
      } catch (error) {
        console.error('Failed to move bin:', error);
        alert(`Error moving bin: ${error}`);
      } finally {
        setMovingBin(false);
      }
      return;
    }
    try {
      await saveBackEndSettings(working, callCommand);
    } catch (error) {
      console.error('Failed to save settings:', error);
      alert(`Error saving settings: ${error}`);
      return;
    }
    finishSave();
  };

  const cancel = () => {
    setWorking(settings);
    setNotices(NO_NOTICES);
    onClose();
  };

  const reset = async () => {
    setConfirmingReset(false);
    setResetting(true);
    // The back end ends the program as it answers, so the page's copy goes first.
    forgetUiSettings(window.localStorage);
    try {
      await callCommand('reset_vosterly', {});
    } catch (error) {
      console.error('Failed to reset Vosterly:', error);
      alert(`Error resetting Vosterly: ${error}`);
      setResetting(false);
    }
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      {/* Escape is the header's close button; while the bin moves, its own modal takes it. */}
      <Modal aria-labelledby="settings-title" onEscape={onClose} className="relative mx-4 flex max-h-[80vh] w-full max-w-lg flex-col rounded-2xl bg-white shadow-2xl">
        <header className="flex items-center justify-between border-b border-[var(--border-light)] px-6 py-4">
          <h2 id="settings-title" className="text-lg font-semibold text-[var(--text-dark)]">Settings</h2>
          <button type="button" onClick={onClose} aria-label="Close settings" className="rounded p-1 text-[var(--text-muted)] hover:bg-black/5">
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
                onDismiss={() => notice('locationChanged', false)}
              />
            )}
            {LOCATION_BOXES.map((box) => (
              <PluginLocationBox
                key={box.type}
                title={box.title}
                dotClassName={box.dot}
                folders={foldersOfType(working, box.type)}
                onChange={changeLocation}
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
                onDismiss={() => notice('customAdded', false)}
              />
            )}
            {notices.customRemoved && (
              <SettingsNotice
                tone="red"
                title="Custom folder removed"
                text={'Save your settings and run "Refresh Plugins" to remove plugins from this location from your catalogue.'}
                onDismiss={() => notice('customRemoved', false)}
              />
            )}
            <ul className="mb-3 space-y-1.5">
              {(working.customFolders ?? []).map((folder) => (
                <li key={folder} className="flex items-center gap-2 rounded-lg bg-sky-50 px-3 py-2" data-testid="custom-folder">
                  <span className="min-w-0 flex-1 break-words font-mono text-xs text-[var(--text-dark)]">{folder}</span>
                  <button
                    type="button"
                    onClick={() => removeFolder(folder)}
                    aria-label={`Remove ${folder}`}
                    className="shrink-0 rounded p-1 text-red-500 hover:bg-red-100"
                  >
                    <X className="h-4 w-4" aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
            <button type="button" className="btn-accent inline-flex items-center gap-1.5 text-sm" onClick={addFolder}>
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
              <button type="button" className="btn-light shrink-0 text-sm" onClick={browseExport} aria-label="Browse export location">
                Browse
              </button>
            </div>
          </SettingsSection>

          <BinSettingsSection
            binPath={working.binPath}
            onBrowse={browseBin}
            stats={binStats}
            emptying={emptying}
            confirmingEmpty={confirmingEmpty}
            onAskEmpty={() => binStats.count !== 0 && setConfirmingEmpty(true)}
            onCancelEmpty={() => setConfirmingEmpty(false)}
            onConfirmEmpty={emptyBin}
          />

          <div className="border-t border-[var(--border-light)] pt-5 text-center">
            <button
              type="button"
              onClick={() => setConfirmingReset(true)}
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
          <button type="button" className="btn-light" onClick={cancel}>Cancel</button>
          <button type="button" className="btn-accent" onClick={save}>Save Settings</button>
        </footer>

        {movingBin && <BinMovingModal />}
        {confirmingReset && <ResetConfirmModal onCancel={() => setConfirmingReset(false)} onConfirm={reset} />}
      </Modal>
    </div>
  );
}
