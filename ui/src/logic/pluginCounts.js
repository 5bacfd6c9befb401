// Figures over the whole list, whatever the filters show.

export function countPlugins(plugins) {
  const counts = { all: plugins.length, au: 0, vst: 0, vst3: 0, aax: 0, enabled: 0, disabled: 0 };
  for (const plugin of plugins) {
    if (plugin.format === 'AU') counts.au += 1;
    else if (plugin.format === 'VST') counts.vst += 1;
    else if (plugin.format === 'VST3') counts.vst3 += 1;
    else if (plugin.format === 'AAX') counts.aax += 1;
    if (plugin.enabled) counts.enabled += 1;
    else counts.disabled += 1;
  }
  return counts;
}

// Which bulk buttons the ticked plug-ins call for. Ticked ids that are no longer in the list
// (uninstalled meanwhile) count for nothing.
export function checkedState(plugins, checkedIds) {
  const state = { allEnabled: false, allDisabled: false, mixed: false };
  if (checkedIds.size === 0) return state;
  let enabled = 0;
  let disabled = 0;
  for (const plugin of plugins) {
    if (!checkedIds.has(plugin.id)) continue;
    if (plugin.enabled) enabled += 1;
    else disabled += 1;
  }
  state.allEnabled = enabled > 0 && disabled === 0;
  state.allDisabled = disabled > 0 && enabled === 0;
  state.mixed = enabled > 0 && disabled > 0;
  return state;
}

// The newest log entry is the one undo reverses.
export function canUndo(actionLog) {
  return Boolean(actionLog?.entries?.length && actionLog.entries[0].can_undo);
}

// The checked set keeps the order of ticking, which is the order bulk commands receive.
export function toggledSet(set, id) {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

// The checked set kept to the plug-ins listed: a tick on one that is gone (uninstalled, binned
// as a duplicate, vanished from disk) would count in every bulk question and be sent with every
// bulk command. The same set comes back when nothing is gone, so nothing redraws for it.
export function listedOnly(checkedIds, plugins) {
  if (checkedIds.size === 0) return checkedIds;
  const listed = new Set(plugins.map((plugin) => plugin.id));
  const kept = [...checkedIds].filter((id) => listed.has(id));
  return kept.length === checkedIds.size ? checkedIds : new Set(kept);
}

// The listed plug-ins among the checked ids, in the order they were checked.
export function checkedPlugins(plugins, checkedIds) {
  const byId = new Map(plugins.map((plugin) => [plugin.id, plugin]));
  return [...checkedIds].map((id) => byId.get(id)).filter(Boolean);
}
