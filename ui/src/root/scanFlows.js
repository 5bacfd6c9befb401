// The root's start-up, scans and reloads. Every flow reads the newest state through `get` and
// writes through the setters, so the page and the tests drive the same code.
import { listedOnly } from '../logic/pluginCounts.js';
import { START_CALL } from '../startCall.js';

const SPLASH_HIDE_DELAY_MS = 400;
const PROGRESS_RESET_MS = 1500;
const REFRESH_PAUSE_MS = 500;
const REFRESH_RESULT_MS = 7000;

function warnAboutErrors(result) {
  if (Array.isArray(result?.errors) && result.errors.length > 0) console.warn('Scan reported errors:', result.errors);
}

export function createScanFlows({ bridge, get, set, schedule, splash }) {
  // Ended by the next refresh, not when a refresh ends: while it lasts every scan's progress,
  // also a later full scan's, reaches the banner.
  let refreshSubscription = null;

  const onProgress = ({ payload }) => {
    set.setProgress(Number(payload?.progress) || 0);
    set.setCurrentStep(String(payload?.step ?? ''));
  };

  // Every list the page shows comes through here: the ticks of plug-ins it no longer holds go
  // with them, so the bulk buttons and their questions count only what is there.
  const showList = (plugins) => {
    set.setPlugins(plugins);
    set.setSelectedPluginIds((ids) => listedOnly(ids, plugins));
  };

  const showSuccessFor = (text, ms) => {
    set.setSuccessMessage(text);
    schedule(() => set.setSuccessMessage(null), ms);
  };

  async function reloadTags() {
    try {
      const tagData = await bridge.callCommand('get_tags', {});
      set.setTagData(tagData);
      set.setDashboardData((data) => ({ ...data, tagData }));
    } catch (error) {
      console.error('Failed to load tags:', error);
    }
  }

  async function reloadActionLog() {
    try {
      const actionLog = await bridge.callCommand('get_action_log', {});
      set.setActionLog(actionLog);
      set.setDashboardData((data) => ({ ...data, actionLog }));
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
      set.setDashboardData((data) => ({ ...data, diskUsage }));
    } catch (error) {
      console.error('Failed to reload disk usage:', error);
    }
  }

  // Puts the database's list in place and the fresh record of the selected plug-in with it.
  // Answers whether it succeeded.
  async function reloadFromDatabase() {
    try {
      const result = await bridge.callCommand('refresh_plugins_from_db', {});
      const plugins = result?.plugins ?? [];
      showList(plugins);
      set.setSelectedPlugin((selected) => (selected ? plugins.find((p) => p.id === selected.id) ?? selected : selected));
      warnAboutErrors(result);
      return true;
    } catch (error) {
      console.error('Failed to reload plugins:', error);
      set.setErrorMessage(String(error));
      return false;
    }
  }

  async function startUp() {
    set.setLoading(true);
    set.setScanning(true);
    set.setProgress(0);
    set.setErrorMessage(null);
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
      showList(result?.plugins ?? []);
      set.setApiAvailable(result?.api_available !== false);
      warnAboutErrors(result);
      unsubscribe();
      unsubscribe = null;

      const [diskUsage, tagData, actionLog] = await loads;
      set.setDashboardData((data) => ({ ...data, duplicates: [], diskUsage, tagData, actionLog }));
      set.setTagData(tagData);
      set.setActionLog(actionLog);
    } catch (error) {
      console.error('Failed to initialize app:', error);
      set.setErrorMessage(String(error));
      unsubscribe?.();
    }
    splash.complete();
    schedule(splash.hide, SPLASH_HIDE_DELAY_MS);
    set.setLoading(false);
    set.setScanning(false);
    set.setProgress(0);
    set.setCurrentStep('');
    set.setInitialized(true);
    if (listRead) {
      const [nonStandard, formatCoverage] = await reports;
      set.setDashboardData((data) => ({ ...data, nonStandard, formatCoverage }));
    }
  }

  // A full scan answers bundles as found on disk, without tags or licences; the list shown
  // afterwards is the database's, which has both.
  async function runFullScan(forceRescan = true, forceRematch = false) {
    set.setScanning(true);
    set.setProgress(0);
    set.setCurrentStep('Initializing scan...');
    set.setErrorMessage(null);
    const unsubscribe = bridge.subscribeEvent('scan-progress', onProgress);
    try {
      const result = await bridge.callCommand('scan_plugins', { forceRescan, forceRematch });
      unsubscribe();
      set.setProgress(100);
      set.setCurrentStep('Scan complete!');
      showList(result?.plugins ?? []);
      set.setApiAvailable(result?.api_available !== false);
      warnAboutErrors(result);
      await reloadFromDatabase();
      await reloadTags();
      schedule(() => {
        set.setProgress(0);
        set.setCurrentStep('');
      }, PROGRESS_RESET_MS);
    } catch (error) {
      unsubscribe();
      console.error('Failed to scan plugins:', error);
      set.setErrorMessage(String(error));
      set.setProgress(0);
      set.setCurrentStep('');
    }
    set.setScanning(false);
  }

  async function refresh() {
    set.setScanning(true);
    set.setProgress(0);
    set.setCurrentStep('Initializing refresh scan...');
    set.setErrorMessage(null);
    refreshSubscription?.();
    refreshSubscription = bridge.subscribeEvent('scan-progress', (event) => {
      onProgress(event);
      const progress = Number(event.payload?.progress) || 0;
      const step = String(event.payload?.step ?? '');
      if (progress === 100 && step) showSuccessFor(step, REFRESH_RESULT_MS);
    });
    try {
      const result = await bridge.callCommand('refresh_plugins', {});
      set.setProgress(100);
      showList(result?.plugins ?? []);
      set.setApiAvailable(result?.api_available !== false);
      warnAboutErrors(result);
      await reloadTags();
      await new Promise((resolve) => schedule(resolve, REFRESH_PAUSE_MS));
      const lastStep = get().currentStep;
      if (lastStep) showSuccessFor(lastStep, REFRESH_RESULT_MS);
      schedule(() => set.setProgress(0), PROGRESS_RESET_MS);
      schedule(() => set.setCurrentStep(''), REFRESH_RESULT_MS);
    } catch (error) {
      console.error('Failed to refresh plugins:', error);
      set.setErrorMessage(String(error));
      set.setProgress(0);
      set.setCurrentStep('');
    }
    set.setScanning(false);
  }

  function tearDown() {
    refreshSubscription?.();
    refreshSubscription = null;
  }

  return { startUp, runFullScan, refresh, reloadFromDatabase, reloadTags, reloadActionLog, reloadReports, showSuccessFor, tearDown };
}
