// How the start-up, the scans and the loads that follow them change the root's state.
import { withList } from './pageChanges.js';
import { withFields, withPart } from './stateChanges.js';

const scanAnswered = (state, { plugins, apiAvailable, progress = state.progress, step = state.currentStep }) =>
  withFields(withList(state, plugins), { apiAvailable, progress, currentStep: step });
const stillListed = (selected, plugins) => (selected && plugins.some((p) => p.id === selected.id) ? selected : null);

export const scanChanges = {
  startUpBegun: (state) => withFields(state, { loading: true, scanning: true, progress: 0, errorMessage: null }),
  scanBegun: (state, { step }) => withFields(state, { scanning: true, progress: 0, currentStep: step, errorMessage: null }),
  scanProgressed: (state, { progress, step }) => withFields(state, { progress, currentStep: step }),
  progressCleared: (state) => withFields(state, { progress: 0 }),
  stepCleared: (state) => withFields(state, { currentStep: '' }),
  // A scan's answer puts its list in place; `progress` and `step`, where given, are what the
  // banner shows of it (a refresh's last step text stays as its events left it).
  scanAnswered,
  // A refresh reads the folders and answers the stored list as it left it, so a plug-in it no
  // longer lists is gone from the disk: its panel closes, as after a deletion, rather than offer
  // actions on a bundle that is not there.
  refreshAnswered: (state, answer) =>
    withFields(scanAnswered(state, answer), { selectedPlugin: stillListed(state.selectedPlugin, answer.plugins) }),
  // The database's list, with the fresh record of the plug-in the panel shows where it holds one.
  storedListLoaded: (state, { plugins }) => {
    const selected = state.selectedPlugin;
    return withFields(withList(state, plugins), { selectedPlugin: selected ? plugins.find((p) => p.id === selected.id) ?? selected : selected });
  },
  scanFailed: (state, { error }) => withFields(state, { errorMessage: error, progress: 0, currentStep: '' }),
  scanEnded: (state) => withFields(state, { scanning: false }),
  startUpLoaded: (state, { diskUsage, tagData, actionLog }) =>
    withFields(withPart(state, 'dashboardData', { duplicates: [], diskUsage }), { tagData, actionLog }),
  startUpEnded: (state) => withFields(state, { loading: false, scanning: false, progress: 0, currentStep: '', initialized: true }),
  reportsLoaded: (state, { nonStandard, formatCoverage }) => withPart(state, 'dashboardData', { nonStandard, formatCoverage }),
  tagsLoaded: (state, { tagData }) => withFields(state, { tagData }),
  actionLogLoaded: (state, { actionLog }) => withFields(state, { actionLog }),
  diskUsageLoaded: (state, { diskUsage }) => withPart(state, 'dashboardData', { diskUsage }),
};
