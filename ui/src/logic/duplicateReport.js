// What the duplicate finder makes of a duplicate report: the marks it starts with, the groups
// it shows under a filter and a sort, and the quick cleanup's list and question. A group is
// always known by its position in the report, because that is how the back end finds it again.

const UNITS = ['B', 'KB', 'MB', 'GB'];

// The largest unit that fits, two decimals at most, trailing zeros dropped.
export function duplicateSizeText(bytes) {
  const size = Number(bytes) || 0;
  let unit = 0;
  while (unit < UNITS.length - 1 && size >= 1024 ** (unit + 1)) unit += 1;
  return `${Number((size / 1024 ** unit).toFixed(2))} ${UNITS[unit]}`;
}

export function groupSizeText(group) {
  const total = (group.duplicates ?? []).reduce((sum, member) => sum + (Number(member.file_size) || 0), 0);
  return total > 0 ? duplicateSizeText(total) : 'Unknown size';
}

// Keeps the most recently modified member of every group and marks the rest for removal. The
// dates are texts of one fixed form, so comparing them as texts orders them by time; among
// equal dates the later member is kept.
export function initialMarks(report) {
  const marks = {};
  (report?.groups ?? []).forEach((group, index) => {
    const members = group.duplicates ?? [];
    let keep = 0;
    members.forEach((member, position) => {
      if ((member.modified_date ?? '') >= (members[keep].modified_date ?? '')) keep = position;
    });
    marks[index] = members.filter((_, position) => position !== keep).map((member) => member.id);
  });
  return marks;
}

// Marked ids stay in the order in which they were marked.
export function toggleMark(marks, groupIndex, id) {
  const current = marks[groupIndex] ?? [];
  const next = current.includes(id) ? current.filter((entry) => entry !== id) : [...current, id];
  return { ...marks, [groupIndex]: next };
}

export function keepIdsOf(group, markedIds) {
  const marked = new Set(markedIds ?? []);
  return (group.duplicates ?? []).filter((member) => !marked.has(member.id)).map((member) => member.id);
}

const COMPARE = {
  name: (a, b) => String(a.plugin_name ?? '').localeCompare(String(b.plugin_name ?? '')),
  confidence: (a, b) => (Number(a.confidence) || 0) - (Number(b.confidence) || 0),
  count: (a, b) => (a.duplicates?.length ?? 0) - (b.duplicates?.length ?? 0),
};

// The groups to show, each with its position in the report. The sort is stable in both
// directions: groups that compare equal keep their report order.
export function shownGroups(report, { formats = [], sortKey = 'name', direction = 'asc' } = {}) {
  let entries = (report?.groups ?? []).map((group, index) => ({ group, index }));
  if (formats.length > 0) {
    entries = entries.filter(({ group }) => (group.duplicates ?? []).some((member) => formats.includes(member.format)));
  }
  const compare = COMPARE[sortKey];
  if (!compare) return entries;
  const sign = direction === 'desc' ? -1 : 1;
  return [...entries].sort((a, b) => sign * compare(a.group, b.group));
}

// A click on the active sort flips it; another key starts in its natural direction: names
// A to Z, confidence and counts highest first.
export function nextSort({ sortKey, direction }, clicked) {
  if (clicked === sortKey) return { sortKey, direction: direction === 'asc' ? 'desc' : 'asc' };
  return { sortKey: clicked, direction: clicked === 'name' ? 'asc' : 'desc' };
}

export function toggleFormat(formats, format) {
  return formats.includes(format) ? formats.filter((entry) => entry !== format) : [...formats, format];
}

export function confidenceTone(confidence) {
  if (confidence >= 0.9) return 'high';
  if (confidence >= 0.7) return 'medium';
  return 'low';
}

export const SEARCH_MESSAGES = [
  'Scanning plugin directories...',
  'Analyzing plugin files...',
  'Comparing plugin metadata...',
  'Identifying duplicates...',
  'Almost done...',
];

// The search cannot report its progress, so a ticker stands in: one tick each half second,
// a new message every twenty ticks.
export function searchMessage(tick) {
  return SEARCH_MESSAGES[Math.min(Math.floor(tick / 20), SEARCH_MESSAGES.length - 1)];
}

// Every member of every group not in the preferred format, whatever the filter shows.
export function quickCleanupEntries(report, preferredFormat) {
  const preferred = String(preferredFormat).toLowerCase();
  const entries = [];
  for (const group of report?.groups ?? []) {
    for (const member of group.duplicates ?? []) {
      if (String(member.format).toLowerCase() !== preferred) entries.push(`${member.name} (${member.format})`);
    }
  }
  return entries;
}

const LISTED_ENTRIES = 10;

export function quickCleanupQuestion(entries, format) {
  const lines = [
    '⚠️ MOVE DUPLICATES TO BIN - CONFIRMATION REQUIRED',
    '',
    `You are about to move ${entries.length} duplicate plugin(s) to the Vosterly bin and keep only ${format} formats.`,
    '',
    'Plugins to be moved:',
    ...entries.slice(0, LISTED_ENTRIES),
  ];
  if (entries.length > LISTED_ENTRIES) lines.push(`... and ${entries.length - LISTED_ENTRIES} more`);
  lines.push(
    '',
    'This action will move these plugins to the bin for safekeeping. You can restore them or empty the bin later in Settings.',
    '',
    'Click OK to proceed or Cancel to abort.',
  );
  return lines.join('\n');
}

// A stored modification date, "YYYY-MM-DD HH:MM" in local time, in the locale's short form.
export function shortDateText(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2}))?/.exec(String(text ?? ''));
  if (!match) return String(text ?? '');
  const [, year, month, day] = match.map(Number);
  return new Date(year, month - 1, day).toLocaleDateString();
}
