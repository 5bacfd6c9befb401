import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';

describe('outside links', () => {
  test('go to the system; a failure is logged with what the link was', async () => {
    const bench = rootBench();
    expect(await bench.links.openShopLink({ shop_url: 'https://shop.example/amp' })).toBe(true);
    expect(bench.bridge.opened).toEqual(['https://shop.example/amp']);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    bench.bridge.openExternal = async () => { throw 'no handler'; };
    expect(await bench.links.openLink('https://react.dev/')).toBe(false);
    expect(logged).toHaveBeenLastCalledWith('Failed to open link:', 'no handler');
  });
});
