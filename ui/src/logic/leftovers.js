// Which of the files a plug-in left behind the uninstall dialog ticks for deletion, and why it
// leaves the others unticked.
//
// The back end finds an entry of the user's Library folders when its lower-case name holds a
// search term (the plug-in's name or its manufacturer) as a whole: the name itself, the term, a
// dot and the term again, "com." and the term, or one of the parts between spaces, "-", "." and
// "_". That finds too much to delete in one click: a maker's support folder is shared by all its
// plug-ins, "span" is a part of another program's "com.span.timetracker", a plug-in called
// "plist", or a maker "com" taken from a bundle id, finds files of the system and of other
// programs, and what one format of a product wrote the product's other formats read too. So an
// entry is ticked at the start only when it is plainly this plug-in's alone: named by the
// plug-in's own name (once a file extension is taken off, and a reverse-domain prefix that is
// its maker's domain as its bundle identifier gives it) or by its bundle identifier, while no other format of the product stays installed. The others stay
// listed, unticked, each with the reason, and the user may still tick them.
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

export function entryName(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.slice(slash + 1);
}

// The file types of what programs keep in these folders; a last dot-part that is not one of
// them (the "timetracker" of "com.span.timetracker") is part of the name.
const FILE_EXTENSIONS = new Set([
  'plist', 'log', 'txt', 'json', 'xml', 'db', 'sqlite', 'cache', 'dat', 'cfg', 'conf', 'ini', 'lock', 'bak',
  'savedstate', 'settings', 'prefs', 'component', 'vst', 'vst3', 'aaxplugin',
]);

// A reverse-domain prefix: at least two labels, the first of letters ("com.maker", "de.acme.audio").
const REVERSE_DOMAIN = /^[a-z]+(\.[a-z0-9_-]+)+$/;

function withoutExtension(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 && FILE_EXTENSIONS.has(name.slice(dot + 1)) ? name.slice(0, dot) : name;
}

// How the entry's lower-case name, its file extension taken off, names the term: null when it
// does not, '' when it is the term itself ("SPAN", "SPAN.plist"), or the reverse-domain prefix
// in front of the term ("com.maker" of "com.maker.SPAN.plist"). "SPAN Presets",
// "com.span.timetracker" and "com.span" only hold it.
export function termNaming(entry, term) {
  const wanted = lowerTerm(term).trim();
  if (!wanted) return null;
  const core = withoutExtension(entry.toLowerCase());
  if (core === wanted) return '';
  if (!core.endsWith(`.${wanted}`)) return null;
  const prefix = core.slice(0, -(wanted.length + 1));
  return REVERSE_DOMAIN.test(prefix) ? prefix : null;
}

// The maker's domain as the bundle identifier gives it: its first two labels
// ("com.freedsp" of "com.freedsp.compressor"); null without an identifier of two labels.
export function makerDomain(bundleId) {
  const labels = lowerTerm(bundleId).trim().split('.');
  if (labels.length < 2 || !labels[0] || !labels[1]) return null;
  return `${labels[0]}.${labels[1]}`;
}

const liesUnder = (domain, maker) => domain === maker || domain.startsWith(`${maker}.`);

// Whether the entry is named by the term as the plug-in's own: the term itself, or the term
// under its maker's domain. A reverse-domain name under another domain is another program's
// ("com.apple.Compressor" is not the Compressor of com.freedsp), however well the rest fits.
export function namedByTerm(entry, term, maker = null) {
  const domain = termNaming(entry, term);
  if (domain === null) return false;
  return domain === '' || (maker !== null && liesUnder(domain, maker));
}

// Whether the entry is named by the bundle identifier ("com.maker.span.vst3" or that and a file
// extension). An identifier of fewer than three labels names a maker, not a product.
export function namedByBundleId(entry, bundleId) {
  const id = lowerTerm(bundleId).trim();
  if (id.split('.').filter(Boolean).length < 3) return false;
  const name = entry.toLowerCase();
  return name === id || withoutExtension(name) === id;
}

const sameText = (a, b) => lowerTerm(a).trim() === lowerTerm(b).trim();

// Formats named in the order the sidebar lists them.
const FORMAT_ORDER = ['AU', 'VST', 'VST3', 'AAX'];
const formatRank = (format) => (FORMAT_ORDER.includes(format) ? FORMAT_ORDER.indexOf(format) : FORMAT_ORDER.length);

// What else installed bears on the plug-in's leftovers: how many other plug-ins share its
// maker, and the formats of the other plug-ins of its name (other formats of the product).
export function installedAlongside(plugins, plugin) {
  const others = plugins.filter((other) => other.id !== plugin.id);
  const maker = lowerTerm(plugin.manufacturer).trim();
  const sameMakerCount = maker ? others.filter((other) => sameText(other.manufacturer, maker)).length : 0;
  const formats = new Set(others.filter((other) => sameText(other.name, plugin.name)).map((other) => other.format));
  const sameNameFormats = [...formats].sort((a, b) => formatRank(a) - formatRank(b) || String(a).localeCompare(String(b)));
  return { sameMakerCount, sameNameFormats };
}

function listText(items) {
  if (items.length <= 1) return items.join('');
  return `${items.slice(0, -1).join(', ')} and ${items.at(-1)}`;
}

function makerReason(manufacturer, others) {
  const sharing = others === 0 ? 'no other installed plugin has' : `${countText(others, 'other installed plugin')} ${others === 1 ? 'has' : 'have'}`;
  return `Left unticked: found by the maker's name "${manufacturer}", not the plugin's; ${sharing} this maker`;
}

function weakReason(pluginName, weakness) {
  const why = weakness === 'short' ? 'which is shorter than three characters' : 'a word common in file names';
  return `Left unticked: found only by "${pluginName}", ${why}`;
}

function domainReason(domain, maker, bundleId) {
  if (!maker) return `Left unticked: its name lies under the domain "${domain}", and the plugin has no bundle identifier to tell its maker's`;
  return `Left unticked: its name lies under "${domain}", not under the maker's domain "${maker}" of the plugin's identifier ${bundleId}`;
}

// One choice per leftover, in the order the back end listed them: `ticked` says whether the
// dialog ticks it at the start, `reason` why not (null when ticked).
export function leftoverChoices(leftovers, { pluginName, manufacturer, bundleId = null, sameMakerCount = 0, sameNameFormats = [] }) {
  const nameTerm = lowerTerm(pluginName);
  const makerTerm = lowerTerm(manufacturer);
  const nameWeakness = weakTerm(pluginName);
  const maker = makerDomain(bundleId);
  return leftovers.map((leftover) => {
    const name = entryName(leftover.path);
    const own = (!nameWeakness && namedByTerm(name, pluginName, maker)) || namedByBundleId(name, bundleId);
    if (own) {
      if (sameNameFormats.length === 0) return { leftover, ticked: true, reason: null };
      const formats = listText(sameNameFormats);
      return { leftover, ticked: false, reason: `Left unticked: "${pluginName}" stays installed as ${formats}, which may still use it` };
    }
    if (nameMatchesTerm(name, nameTerm)) {
      if (nameWeakness) return { leftover, ticked: false, reason: weakReason(pluginName, nameWeakness) };
      const domain = termNaming(name, pluginName);
      if (domain) return { leftover, ticked: false, reason: domainReason(domain, maker, bundleId) };
      return { leftover, ticked: false, reason: `Left unticked: its name holds "${pluginName}" but is not the plugin's own` };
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
