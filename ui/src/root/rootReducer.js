// The root's one reducer: each action's type names one case, which makes every change the action
// stands for. The cases live beside what they change (the list and the view, the scans, each
// dialog and pane); here they are joined, and a type named twice or not at all is a mistake
// that shows at once rather than as an action that silently changes nothing.
import { duplicateFinderChanges } from './duplicateFlows.js';
import { licenseImportChanges } from './licenseImportFlows.js';
import { listImportChanges } from './listImportFlows.js';
import { pageChanges } from './pageChanges.js';
import { scanChanges } from './scanChanges.js';
import { settingsChanges } from './settingsFlows.js';
import { uninstallChanges } from './uninstallFlows.js';

export function joinChanges(tables) {
  const cases = new Map();
  for (const table of tables) {
    for (const [type, change] of Object.entries(table)) {
      if (cases.has(type)) throw new Error(`Two cases of the root's reducer are named ${type}`);
      cases.set(type, change);
    }
  }
  const reducer = (state, action) => {
    const change = cases.get(action.type);
    if (!change) throw new Error(`The root's reducer has no case named ${action.type}`);
    return change(state, action);
  };
  return Object.assign(reducer, { caseNames: [...cases.keys()] });
}

export const rootReducer = joinChanges([
  pageChanges, scanChanges, duplicateFinderChanges, licenseImportChanges, listImportChanges, settingsChanges, uninstallChanges,
]);
