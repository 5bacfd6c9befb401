// Which of the files a plug-in left behind the uninstall dialog ticks for deletion.
//
// The back end finds an entry of the user's Library folders when its lower-case name holds a
// search term (the plug-in's name or its manufacturer) as a whole: the name itself, the term, a
// dot and the term again, "com." and the term, or one of the parts between spaces, "-", "." and
// "_". An empty term (a plug-in without a manufacturer) passes those rules for nearly every
// entry, so the dialog ticks only entries that a term with text in it finds: anything else stays
// listed but unticked, and is deleted only if the user ticks it.

const PART_SEPARATORS = /[ \-._]/;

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

function entryName(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.slice(slash + 1);
}

// The paths to tick, in the order the back end listed them.
export function preselectedLeftoverPaths(leftovers, pluginName, manufacturer) {
  const terms = [pluginName, manufacturer].map((term) => String(term ?? '').toLowerCase()).filter((t) => t.trim());
  return leftovers
    .filter((leftover) => terms.some((term) => nameMatchesTerm(entryName(leftover.path), term)))
    .map((leftover) => leftover.path);
}
