// The root's start-up, scans and reloads. Every flow reads the newest state through `get` and
// changes it by dispatching actions, so the page and the tests drive the same code.
import { START_CALL } from '../startCall.js';
import { createBanners } from './banners.js';

const SPLASH_HIDE_DELAY_MS = 400;
const PROGRESS_RESET_MS = 1500;
const REFRESH_PAUSE_MS = 500;
const REFRESH_RESULT_MS = 7000;

function warnAboutErrors(result) {
  if (Array.isArray(result?.errors) && result.errors.length > 0) console.warn('Scan reported errors:', result.errors);
}

export function createScanFlows({ bridge, get, dispatch, schedule, splash }) {
  // Ended by the next refresh, not when a refresh ends: while it lasts every scan's progress,
  // also a later full scan's, reaches the banner.
  let refreshSubscription = null;

  const progressOf = (payload) => ({ progress: Number(payload?.progress) || 0, step: String(payload?.step ?? '') });
  const onProgress = ({ payload }) => dispatch({ type: 'scanProgressed', ...progressOf(payload) });
  const answerOf = (result) => ({ plugins: result?.plugins ?? [], apiAvailable: result?.api_available !== false });
  const answered = (result, shown = {}) => dispatch({ type: 'scanAnswered', ...answerOf(result), ...shown });
  const { success: showSuccessFor, error: showError } = createBanners({ dispatch, schedule });
  const failed = (error) => dispatch({ type: 'scanFailed', error: String(error) });

  async function reloadTags() {
    try {
      const tagData = await bridge.callCommand('get_tags', {});
      dispatch({ type: 'tagsLoaded', tagData });
    } catch (error) {
      console.error('Failed to load tags:', error);
    }
  }

  async function reloadActionLog() {
    try {
      const actionLog = await bridge.callCommand('get_action_log', {});
      dispatch({ type: 'actionLogLoaded', actionLog });
    } catch (error) {
      console.error('Failed to load action log:', error);
    }
  }

  // Disk usage as the plug-ins on disk are now, after anything that removed, moved or found some:
  // the Manage view's figures would otherwise stay those of the start. A failure keeps the
  // figures there were.
  async function reloadReports() {
    try {
      const diskUsage = await bridge.callCommand('get_disk_usage', {});
      dispatch({ type: 'diskUsageLoaded', diskUsage });
    } catch (error) {
      console.error('Failed to reload disk usage:', error);
    }
  }

  // Puts the database's list in place and the fresh record of the selected plug-in with it.
  // Answers whether it succeeded.
  async function reloadFromDatabase() {
    try {
      const result = await bridge.callCommand('refresh_plugins_from_db', {});
      dispatch({ type: 'storedListLoaded', plugins: result?.plugins ?? [] });
      warnAboutErrors(result);
      return true;
    } catch (error) {
      console.error('Failed to reload plugins:', error);
      showError(error);
      return false;
    }
  }

  async function startUp() {
    dispatch({ type: 'startUpBegun' });
    let unsubscribe = null;
    let reports = null;
    let listRead = false;
    try {
      unsubscribe = bridge.subscribeEvent('scan-progress', onProgress);
      // The document may have sent this call already; the bridge then hands over its answer.
      const answer = await bridge.receiveCommand(START_CALL.name, START_CALL.args);
      // The five loads go out as soon as the list's answer is in, so the back end works on them
      // while the page parses the list (10 MB at 20,000 plug-ins). Each stands on its own: a
      // failure only leaves its part of the Manage view empty. The back end answers them one
      // after another in the order sent: the three the first screen shows go first, and the
      // start-up ends with them; the non-standard list and the format coverage (megabytes at
      // 20,000 plug-ins, which no view of the first screen draws) join the dashboard data when
      // they are in.
      const absorb = (name, fallback) => bridge.callCommand(name, {}).catch(() => fallback);
      const loads = Promise.all([absorb('get_disk_usage', null), absorb('get_tags', null), absorb('get_action_log', null)]);
      reports = Promise.all([absorb('find_non_standard_plugins', []), absorb('get_format_coverage', null)]);
      const result = answer();
      listRead = true;
      answered(result);
      warnAboutErrors(result);
      unsubscribe();
      unsubscribe = null;

      const [diskUsage, tagData, actionLog] = await loads;
      dispatch({ type: 'startUpLoaded', diskUsage, tagData, actionLog });
    } catch (error) {
      console.error('Failed to initialize app:', error);
      showError(error);
      unsubscribe?.();
    }
    splash.complete();
    schedule(splash.hide, SPLASH_HIDE_DELAY_MS);
    dispatch({ type: 'startUpEnded' });
    if (listRead) {
      const [nonStandard, formatCoverage] = await reports;
      dispatch({ type: 'reportsLoaded', nonStandard, formatCoverage });
    }
  }

  // A full scan answers bundles as found on disk, without tags or licences; the list shown
  // afterwards is the database's, which has both.
  async function runFullScan(forceRescan = true, forceRematch = false) {
    dispatch({ type: 'scanBegun', step: 'Initializing scan...' });
    const unsubscribe = bridge.subscribeEvent('scan-progress', onProgress);
    try {
      const result = await bridge.callCommand('scan_plugins', { forceRescan, forceRematch });
      unsubscribe();
      answered(result, { progress: 100, step: 'Scan complete!' });
      warnAboutErrors(result);
      await reloadFromDatabase();
      await reloadTags();
      schedule(() => dispatch({ type: 'scanProgressed', progress: 0, step: '' }), PROGRESS_RESET_MS);
    } catch (error) {
      unsubscribe();
      console.error('Failed to scan plugins:', error);
      failed(error);
    }
    dispatch({ type: 'scanEnded' });
  }

  async function refresh() {
    dispatch({ type: 'scanBegun', step: 'Initializing refresh scan...' });
    refreshSubscription?.();
    refreshSubscription = bridge.subscribeEvent('scan-progress', ({ payload }) => {
      const { progress, step } = progressOf(payload);
      dispatch({ type: 'scanProgressed', progress, step });
      if (progress === 100 && step) showSuccessFor(step, REFRESH_RESULT_MS);
    });
    try {
      const result = await bridge.callCommand('refresh_plugins', {});
      dispatch({ type: 'refreshAnswered', ...answerOf(result), progress: 100 });
      warnAboutErrors(result);
      await reloadTags();
      await new Promise((resolve) => schedule(resolve, REFRESH_PAUSE_MS));
      const lastStep = get().currentStep;
      if (lastStep) showSuccessFor(lastStep, REFRESH_RESULT_MS);
      schedule(() => dispatch({ type: 'progressCleared' }), PROGRESS_RESET_MS);
      schedule(() => dispatch({ type: 'stepCleared' }), REFRESH_RESULT_MS);
    } catch (error) {
      console.error('Failed to refresh plugins:', error);
      failed(error);
    }
    dispatch({ type: 'scanEnded' });
  }

  function tearDown() {
    refreshSubscription?.();
    refreshSubscription = null;
  }

  return { startUp, runFullScan, refresh, reloadFromDatabase, reloadTags, reloadActionLog, reloadReports, showSuccessFor, tearDown };
}
