// Dates as the back end writes them and as the page shows them.

// A plug-in's modification date is local time written "YYYY-MM-DD HH:MM". It is read field by
// field: the web view's own date parser does not accept that form everywhere. Answers the time
// value in milliseconds, or null for a missing or unreadable text.
export function parseLocalDateTime(text) {
  if (typeof text !== 'string') return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?/.exec(text.trim());
  if (!match) return null;
  const [, year, month, day, hour = '0', minute = '0', second = '0'] = match;
  const time = new Date(+year, +month - 1, +day, +hour, +minute, +second).getTime();
  return Number.isNaN(time) ? null : time;
}

// A licence's deposit date in the locale's short date form. A text that is no date shows what
// the date formatting makes of it.
export function shortDateText(text, locale) {
  return new Date(text).toLocaleDateString(locale);
}

// The date part of an export's file name: the day in UTC as YYYY-MM-DD.
export function utcDayText(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
}
