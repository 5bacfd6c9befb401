// Which plug-ins the list shows and in what order. The list is filtered by format, status, tag
// and search text together, then sorted by one key; the sort is stable, so plug-ins that compare
// equal keep the back end's order in both directions.
import { parseLocalDateTime } from './dateText.js';

// One collator for every comparison: building one per call would dominate a sort of thousands.
const collator = new Intl.Collator();

// The lower-case texts a search looks in, worked out once per record: a keystroke in a library
// of thousands then costs one pass of plain comparisons.
const searchTexts = new WeakMap();
function searchTextsOf(plugin) {
  let texts = searchTexts.get(plugin);
  if (!texts) {
    texts = { name: String(plugin.name ?? '').toLowerCase(), manufacturer: String(plugin.manufacturer ?? '').toLowerCase() };
    searchTexts.set(plugin, texts);
  }
  return texts;
}

export function filterPlugins(plugins, { filterFormat, filterEnabled, selectedTagId, tagData, searchQuery }) {
  const query = searchQuery ? searchQuery.toLowerCase() : '';
  // A tag chosen before the tag data has arrived filters nothing rather than everything.
  const tagFilter = selectedTagId && tagData ? selectedTagId : null;
  const pluginTags = tagData?.plugin_tags ?? {};
  return plugins.filter((plugin) => {
    if (filterFormat !== 'ALL' && plugin.format !== filterFormat) return false;
    if (filterEnabled !== null && filterEnabled !== undefined && plugin.enabled !== filterEnabled) return false;
    if (tagFilter && !(pluginTags[plugin.id] ?? []).includes(tagFilter)) return false;
    if (query) {
      const { name, manufacturer } = searchTextsOf(plugin);
      if (!name.includes(query) && !manufacturer.includes(query)) return false;
    }
    return true;
  });
}

// iLok records, from an import or chosen by hand, rank above a key, which ranks above free.
export function licenseRank(plugin) {
  if (plugin.license_info) return 3;
  switch (plugin.manual_license?.type) {
    case 'ilok':
      return 3;
    case 'serial':
      return 2;
    case 'none':
      return 1;
    default:
      return 0;
  }
}

function textKey(field) {
  return (plugin) => String(plugin[field] ?? '').toLowerCase();
}

// The place of each key among all of them in the key's order; keys that compare equal share
// one. A library repeats its names (a product in several formats) and its makers many times
// over, so the distinct keys are sorted once and the plug-ins are then ordered by these
// numbers: at 20,000 plug-ins comparing texts was most of the list's first render. Texts are
// put in code-unit order first, which is cheap: for most names that is already the collator's
// order, so its sort then finds long runs in place and compares each text with few others. The
// result is the collator's order whatever order the sort starts from.
function ranksOf(keys, compare, texts) {
  const distinct = [...new Set(keys)];
  if (texts) distinct.sort();
  distinct.sort(compare);
  const rank = new Map();
  let current = 0;
  distinct.forEach((key, i) => {
    if (i > 0 && compare(distinct[i - 1], key) !== 0) current = i;
    rank.set(key, current);
  });
  return { ranks: keys.map((key) => rank.get(key)), size: distinct.length };
}

function sortKeyOf(field) {
  switch (field) {
    case 'name':
    case 'manufacturer':
      return { key: textKey(field), compare: collator.compare, texts: true };
    case 'modified_date':
      return { key: (p) => parseLocalDateTime(p.modified_date) ?? 0, compare: (a, b) => a - b };
    case 'file_size':
      return { key: (p) => p.file_size ?? 0, compare: (a, b) => a - b };
    case 'license':
      return { key: licenseRank, compare: (a, b) => a - b };
    default:
      return null;
  }
}

export function sortPlugins(plugins, sortField, sortDirection) {
  const order = sortKeyOf(sortField);
  if (!order) return plugins.slice();
  // Keys are worked out once per plug-in, not once per comparison.
  const { ranks, size } = ranksOf(plugins.map(order.key), order.compare, order.texts);
  // Ranks are whole numbers below `size`, so the plug-ins are placed by counting them: one pass
  // each way, and plug-ins of equal rank keep the list's order in both directions.
  const place = sortDirection === 'desc' ? (rank) => size - 1 - rank : (rank) => rank;
  const starts = new Uint32Array(size + 1);
  for (const rank of ranks) starts[place(rank) + 1]++;
  for (let i = 1; i <= size; i++) starts[i] += starts[i - 1];
  const sorted = new Array(plugins.length);
  for (let i = 0; i < plugins.length; i++) sorted[starts[place(ranks[i])]++] = plugins[i];
  return sorted;
}

// The list the page shows, from the plug-ins and the view (filters, search, tag and sort). The
// answer keeps the sorted list of its last call and sorts again only when the plug-ins or the
// sort have changed, so a keystroke in the search only filters. Sorting first and filtering the
// sorted list gives what filtering first would: the sort is stable and the filter keeps order.
export function createVisiblePlugins() {
  let sorted = null;
  return function visiblePlugins(plugins, view) {
    const { sortField, sortDirection } = view;
    if (!sorted || sorted.plugins !== plugins || sorted.sortField !== sortField || sorted.sortDirection !== sortDirection) {
      sorted = { plugins, sortField, sortDirection, list: sortPlugins(plugins, sortField, sortDirection) };
    }
    return filterPlugins(sorted.list, view);
  };
}

// The sort control: the key already sorted by flips its direction; another key starts ascending.
export function nextSort({ sortField, sortDirection }, field) {
  if (field === sortField) return { sortField, sortDirection: sortDirection === 'asc' ? 'desc' : 'asc' };
  return { sortField: field, sortDirection: 'asc' };
}
