import { describe, expect, test } from 'vitest';
import { barPercent, formatRows, largestRows, vendorRows } from './diskUsageBars.js';

describe('bars', () => {
  test.each([
    [50, 200, 25],
    [200, 200, 100],
    [0, 200, 0],
    // nothing to measure against: drawn empty, never NaN or Infinity
    [0, 0, 0],
    [10, 0, 0],
    [null, 100, 0],
  ])('%s of %s fills %s%%', (part, whole, percent) => {
    expect(barPercent(part, whole)).toBe(percent);
  });
});

describe('the cards of the report', () => {
  const vendors = Array.from({ length: 25 }, (_, i) => ({ vendor: `Vendor ${i}`, size: (25 - i) * 1000, count: i + 1 }));
  const report = {
    total_size: 4000,
    by_format: { VST3: 3000, AU: 1000, AAX: 0 },
    by_vendor: vendors,
    largest_plugins: Array.from({ length: 20 }, (_, i) => ({ id: `p${i}`, name: `P${i}`, manufacturer: 'M', format: 'VST3', size: 100 - i })),
  };

  test('formats keep the order of the answer, each measured against the total', () => {
    expect(formatRows(report)).toEqual([
      { format: 'VST3', size: 3000, percent: 75 },
      { format: 'AU', size: 1000, percent: 25 },
      { format: 'AAX', size: 0, percent: 0 },
    ]);
  });

  test('the first ten vendors are shown, the largest with a full bar', () => {
    const rows = vendorRows(report);
    expect(rows.map((row) => row.vendor)).toEqual(vendors.slice(0, 10).map((v) => v.vendor));
    expect(rows[0].percent).toBe(100);
    expect(rows[9].percent).toBeCloseTo(64);
  });

  test('the ten largest plug-ins are shown', () => {
    expect(largestRows(report).map((row) => row.id)).toEqual(report.largest_plugins.slice(0, 10).map((p) => p.id));
  });

  test('a library without sizes draws every bar empty', () => {
    const empty = { total_size: 0, by_format: { AU: 0 }, by_vendor: [{ vendor: 'A', size: 0, count: 2 }], largest_plugins: [] };
    expect(formatRows(empty)[0].percent).toBe(0);
    expect(vendorRows(empty)[0].percent).toBe(0);
  });

  test('no report gives no rows', () => {
    expect(formatRows(null)).toEqual([]);
    expect(vendorRows(null)).toEqual([]);
    expect(largestRows(null)).toEqual([]);
  });
});
