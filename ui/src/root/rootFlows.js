// Every flow of the root, made once over one store: the page makes them with its bridge and
// timers, the tests with a fake bridge and timers they run themselves.
import { createDuplicateFlows } from './duplicateFlows.js';
import { createLicenseFlows } from './licenseFlows.js';
import { createLicenseImportFlows } from './licenseImportFlows.js';
import { createLinkFlows } from './linkFlows.js';
import { createListImportFlows } from './listImportFlows.js';
import { createPluginActions } from './pluginActions.js';
import { createScanFlows } from './scanFlows.js';
import { createSettingsFlows } from './settingsFlows.js';
import { createTagFlows } from './tagFlows.js';
import { createUninstallFlows } from './uninstallFlows.js';
import { createViewFlows } from './viewFlows.js';

export function createRootFlows({ bridge, get, dispatch, schedule, repeat, splash, now, storage }) {
  const context = { bridge, get, dispatch, schedule };
  const flows = createScanFlows({ ...context, splash });
  const actions = createPluginActions({ ...context, flows, now });
  const view = createViewFlows(context);

  // What removes, moves or finds plug-ins changes the disk-usage figures: they are loaded
  // again once it is done (not after a failure, which changed nothing).
  const thenReports =
    (action) =>
    async (...args) => {
      const outcome = await action(...args);
      if (outcome !== false) await flows.reloadReports();
      return outcome;
    };
  const withReports = {
    refresh: thenReports(flows.refresh),
    undo: thenReports(actions.undo),
    movePlugin: thenReports(actions.movePlugin),
    deletePlugin: thenReports(actions.deletePlugin),
    bulkDelete: thenReports(actions.bulkDelete),
    duplicatesRemoved: thenReports(flows.reloadFromDatabase),
  };
  const uninstall = createUninstallFlows({ ...context, deletePlugin: withReports.deletePlugin });
  const tags = createTagFlows({ ...context, flows });
  const license = createLicenseFlows({ ...context, flows, now });
  const listImport = createListImportFlows({ ...context, flows, importComplete: actions.importComplete });
  const links = createLinkFlows(context);
  const licenseImport = createLicenseImportFlows({ ...context, flows });
  const settings = createSettingsFlows({ ...context, storage });
  const duplicates = createDuplicateFlows({ ...context, repeat, duplicatesRemoved: withReports.duplicatesRemoved });
  return { flows, actions, view, withReports, uninstall, tags, license, listImport, links, licenseImport, settings, duplicates };
}
