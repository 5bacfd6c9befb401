import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});

const now = new Date('2024-05-06T12:00:00Z');
const imported = { id: 'L1', name: 'Amp', publisher: 'Acme', license_type: 'Perpetual', deposit_date: 'd', activation_location: 'a', user_name: 'u', product_id: '' };
const amp = (fields = {}) => ({ id: 'p1', name: 'Amp', manufacturer: 'Acme', license_info: null, manual_license: null, ...fields });
const manualIlok = { id: 'manual-p1', name: 'Amp', publisher: 'Acme', license_type: 'Manual', deposit_date: now.toISOString(), activation_location: 'Manual', user_name: 'Manual', product_id: '' };

function licenseBench(answers = {}) {
  const stored = { plugins: [amp()], errors: [] };
  return rootBench({
    now,
    answers: {
      update_plugin_manual_license: null, update_plugin_ilok_license: null, clear_plugin_manual_license: null, clear_plugin_ilok_license: null,
      refresh_plugins_from_db: stored,
      ...answers,
    },
  });
}

describe('the licence box', () => {
  test('a key is stored, then the list reloaded', async () => {
    const bench = licenseBench();
    expect(await bench.license.saveKey(amp(), 'KEY-1')).toBe(true);
    expect(bench.calls).toEqual([
      { name: 'update_plugin_manual_license', args: { id: 'p1', licenseType: 'serial', serialNumber: 'KEY-1' } },
      { name: 'refresh_plugins_from_db', args: {} },
    ]);
  });

  test.each([
    ['free to iLok: a manual iLok record, the kept kind cleared', amp({ manual_license: { type: 'none' } }), 'none', 'ilok', '',
      [['update_plugin_ilok_license', { id: 'p1', license: manualIlok }], ['clear_plugin_manual_license', { id: 'p1' }]]],
    ['free to a key: the key typed goes with it', amp(), 'none', 'serial', 'K',
      [['update_plugin_manual_license', { id: 'p1', licenseType: 'serial', serialNumber: 'K' }]]],
    ['an imported iLok record to free: the record goes', amp({ license_info: imported }), 'ilok', 'none', '',
      [['update_plugin_manual_license', { id: 'p1', licenseType: 'none' }], ['clear_plugin_ilok_license', { id: 'p1' }]]],
    ['a manual iLok choice to free: no record to remove', amp({ manual_license: { type: 'ilok' } }), 'ilok', 'none', '',
      [['update_plugin_manual_license', { id: 'p1', licenseType: 'none' }]]],
  ])('switching %s, reloading a moment later', async (_, plugin, previous, type, key, sent) => {
    const bench = licenseBench();
    expect(await bench.license.switchType(plugin, previous, type, key)).toBe(true);
    expect(bench.calls.map((c) => [c.name, c.args])).toEqual(sent);
    expect(bench.pendingTimers()).toEqual([100]);
    bench.runTimers(100);
    expect(bench.names().at(-1)).toBe('refresh_plugins_from_db');
  });

  test.each([
    ['saving a key', (b) => b.license.saveKey(amp(), 'SECRET-KEY'), 'update_plugin_manual_license'],
    ['switching the kind', (b) => b.license.switchType(amp(), 'none', 'ilok', ''), 'update_plugin_ilok_license'],
  ])('a failure of %s reloads nothing and logs no key', async (_, act, failing) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bench = licenseBench({ [failing]: () => { throw 'database is locked'; } });
    expect(await act(bench)).toBe(false);
    expect(bench.names()).toEqual([failing]);
    expect(bench.pendingTimers()).toEqual([]);
    expect(JSON.stringify(logged.mock.calls)).not.toContain('SECRET-KEY');
  });
});
