// Which of the files a plug-in left behind the uninstall dialog ticks for deletion, and why it
// leaves the others unticked.
//
// The back end finds an entry of the user's Library folders when its lower-case name holds a
// search term (the plug-in's name or its manufacturer) as a whole: the name itself, the term, a
// dot and the term again, "com." and the term, or one of the parts between spaces, "-", "." and
// "_". That finds too much to delete in one click: a maker's support folder is shared by all its
// plug-ins, and a plug-in called "plist", or a maker "com" taken from a bundle id, finds files of
// the system and of other programs. So only an entry that the plug-in's own name finds, through
// a name long and particular enough, is ticked at the start; the others stay listed, unticked,
// each with the reason, and the user may still tick them.
import { countText } from './messages.js';

const PART_SEPARATORS = /[ \-._]/;

// Terms shorter than this find parts of far too many names ("fx", "eq").
const SHORTEST_TERM = 3;

// Words that stand in file names of many programs, so an entry they find says nothing of whose
// it is.
const COMMON_FILE_WORDS = new Set([
  'com', 'net', 'org', 'www', 'apple', 'plist', 'audio', 'sound', 'sounds', 'music', 'plugin', 'plugins',
  'plug-in', 'plug-ins', 'vst', 'vst3', 'aax', 'component', 'components', 'aaxplugin', 'app', 'application',
  'support', 'preferences', 'prefs', 'settings', 'cache', 'caches', 'log', 'logs', 'data', 'files',
  'presets', 'library', 'software', 'digital', 'inc', 'ltd', 'llc', 'user', 'default', 'shared', 'system',
  'savedstate', 'temp', 'tmp', 'mac', 'macos', 'the',
]);

function lowerTerm(text) {
  return String(text ?? '').toLowerCase();
}

export function nameMatchesTerm(entryName, term) {
  if (!term) return false;
  const name = entryName.toLowerCase();
  if (!name.includes(term)) return false;
  return (
    name === term ||
    name.includes(`${term}.${term}`) ||
    name.includes(`com.${term}`) ||
    name.split(PART_SEPARATORS).includes(term)
  );
}

// Why a term cannot vouch for an entry on its own: 'short', 'common', or null when it can.
export function weakTerm(term) {
  const trimmed = lowerTerm(term).trim();
  if ([...trimmed].length < SHORTEST_TERM) return 'short';
  if (COMMON_FILE_WORDS.has(trimmed)) return 'common';
  return null;
}

function entryName(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.slice(slash + 1);
}

// How many installed plug-ins other than this one have its maker (compared ignoring case).
export function otherPluginsWithMaker(plugins, plugin) {
  const maker = lowerTerm(plugin?.manufacturer).trim();
  if (!maker) return 0;
  return plugins.filter((other) => other.id !== plugin.id && lowerTerm(other.manufacturer).trim() === maker).length;
}

function makerReason(manufacturer, others) {
  const sharing = others === 0 ? 'no other installed plugin has' : `${countText(others, 'other installed plugin')} ${others === 1 ? 'has' : 'have'}`;
  return `Left unticked: found by the maker's name "${manufacturer}", not the plugin's; ${sharing} this maker`;
}

// One choice per leftover, in the order the back end listed them: `ticked` says whether the
// dialog ticks it at the start, `reason` why not (null when ticked).
export function leftoverChoices(leftovers, { pluginName, manufacturer, sameMakerCount = 0 }) {
  const nameTerm = lowerTerm(pluginName);
  const makerTerm = lowerTerm(manufacturer);
  const nameWeakness = weakTerm(pluginName);
  return leftovers.map((leftover) => {
    const name = entryName(leftover.path);
    if (nameMatchesTerm(name, nameTerm)) {
      if (!nameWeakness) return { leftover, ticked: true, reason: null };
      const why = nameWeakness === 'short' ? 'which is shorter than three characters' : 'a word common in file names';
      return { leftover, ticked: false, reason: `Left unticked: found only by "${pluginName}", ${why}` };
    }
    if (makerTerm.trim() && nameMatchesTerm(name, makerTerm)) {
      return { leftover, ticked: false, reason: makerReason(manufacturer, sameMakerCount) };
    }
    return { leftover, ticked: false, reason: "Left unticked: the plugin's name does not name it" };
  });
}

// The paths ticked at the start, in the order the back end listed them.
export function preselectedLeftoverPaths(choices) {
  return choices.filter((choice) => choice.ticked).map((choice) => choice.leftover.path);
}
