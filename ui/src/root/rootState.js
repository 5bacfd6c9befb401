// Everything the root holds, as it starts: what more than one component needs, and what the
// root's flows change. Each fact is held once: the tags and the action log beside the Manage
// view's data, not in it too, and what can be worked out from the state (the list shown, the
// counts, whether undo can run) is worked out where it is shown.
import { freshDuplicateFinder } from './duplicateFlows.js';
import { freshLicenseImport } from './licenseImportFlows.js';
import { emptyListImport } from './listImportFlows.js';
import { freshSettingsForm } from './settingsFlows.js';
import { closedUninstall } from './uninstallFlows.js';

export function initialDashboardData() {
  return { duplicates: [], nonStandard: [], diskUsage: null, formatCoverage: null };
}

export function initialRootState(overrides = {}) {
  const state = {
    plugins: [], loading: true, scanning: false, progress: 0, currentStep: '', initialized: false,
    apiAvailable: true, errorMessage: null, successMessage: null,
    // The list's view: its filters, search, tag and sort, and the ticks and the shown row.
    filterFormat: 'ALL', filterEnabled: null, searchQuery: '', selectedTagId: null, sortField: 'name', sortDirection: 'asc',
    selectedPlugin: null, selectedPluginIds: new Set(), detailsFocus: 0,
    tagData: null, actionLog: null, settings: { exportPath: '~/Downloads' }, dashboardData: initialDashboardData(),
    settingsOpen: false, manageOpen: false, importDialogOpen: false, listImport: emptyListImport(),
    licenseImport: freshLicenseImport(), duplicateFinder: freshDuplicateFinder(),
    // The question the page asks in its own dialog, or null: what is asked about which plug-ins
    // (`kind`, the plug-in it names and what the dialog's text counts or names), never what
    // answers it.
    question: null, uninstall: closedUninstall(),
    ...overrides,
  };
  // The settings dialog's working copy starts as the settings.
  return { settingsForm: freshSettingsForm(state.settings), ...state };
}
