// What the root does when the details panel's licence box changes how a plug-in is licensed:
// each change is stored at once, and the list is then reloaded, which brings the stored state
// back to the box. Each resolves with whether it was stored; a failure is logged (never the
// key itself) and changes nothing.
import { manualIlokLicense } from '../logic/licenseBox.js';

// A switch of kind reloads a moment later, once the box has drawn the kind chosen.
const RELOAD_DELAY_MS = 100;

export function createLicenseFlows({ bridge, schedule, flows, now = () => new Date() }) {
  async function saveKey(plugin, key) {
    try {
      await bridge.callCommand('update_plugin_manual_license', { id: plugin.id, licenseType: 'serial', serialNumber: key });
    } catch (error) {
      console.error('Failed to save license key:', error);
      return false;
    }
    flows.reloadFromDatabase();
    return true;
  }

  // An iLok record chosen by hand replaces a kept key or "free"; a key or "free" chosen over
  // an imported iLok record removes that record.
  async function switchType(plugin, previous, type, key) {
    try {
      if (type === 'ilok') {
        await bridge.callCommand('update_plugin_ilok_license', { id: plugin.id, license: manualIlokLicense(plugin, now()) });
        await bridge.callCommand('clear_plugin_manual_license', { id: plugin.id });
      } else {
        const args = { id: plugin.id, licenseType: type };
        if (type === 'serial') args.serialNumber = key;
        await bridge.callCommand('update_plugin_manual_license', args);
        if (previous === 'ilok' && plugin.license_info) await bridge.callCommand('clear_plugin_ilok_license', { id: plugin.id });
      }
    } catch (error) {
      console.error('Failed to update license type:', error);
      return false;
    }
    schedule(flows.reloadFromDatabase, RELOAD_DELAY_MS);
    return true;
  }

  return { saveKey, switchType };
}
