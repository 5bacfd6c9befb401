// The figures of the disk-usage pane: how full each bar is drawn, and which part of the report
// each card shows. A bar against a total of nothing is drawn empty.

export const SHOWN_VENDORS = 10;
export const SHOWN_LARGEST = 10;

export function barPercent(part, whole) {
  const total = Number(whole) || 0;
  if (total <= 0) return 0;
  return Math.min(100, Math.max(0, ((Number(part) || 0) / total) * 100));
}

export function formatRows(diskUsage) {
  const total = diskUsage?.total_size ?? 0;
  return Object.entries(diskUsage?.by_format ?? {}).map(([format, size]) => ({
    format,
    size,
    percent: barPercent(size, total),
  }));
}

// Vendors come largest first; each bar is measured against the largest one.
export function vendorRows(diskUsage) {
  const vendors = (diskUsage?.by_vendor ?? []).slice(0, SHOWN_VENDORS);
  const largest = vendors.reduce((most, vendor) => Math.max(most, Number(vendor.size) || 0), 0);
  return vendors.map((vendor) => ({ ...vendor, percent: barPercent(vendor.size, largest) }));
}

export function largestRows(diskUsage) {
  return (diskUsage?.largest_plugins ?? []).slice(0, SHOWN_LARGEST);
}
