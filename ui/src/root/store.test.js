import { describe, expect, test } from 'vitest';
import { createStore } from './store.js';

describe('the root store', () => {
  test('a change makes a new state and tells the page; the state it replaced stays as it was', () => {
    const store = createStore({ count: 1, name: 'a' });
    const told = [];
    store.subscribe(() => told.push(store.get()));
    const before = store.get();
    store.set.setCount((n) => n + 1);
    store.set.setName('b');
    expect(before).toEqual({ count: 1, name: 'a' });
    expect(store.get()).toEqual({ count: 2, name: 'b' });
    expect(told).toEqual([{ count: 2, name: 'a' }, { count: 2, name: 'b' }]);
  });

  test('setting the value there already changes and tells nothing', () => {
    const store = createStore({ count: 1 });
    let told = 0;
    const stop = store.subscribe(() => told++);
    const before = store.get();
    store.set.setCount(1);
    store.set.setCount((n) => n);
    expect(store.get()).toBe(before);
    expect(told).toBe(0);
    stop();
    store.set.setCount(2);
    expect(told).toBe(0);
  });

  test('a setter per key of the first state, named after it', () => {
    expect(Object.keys(createStore({ plugins: [], selectedPluginIds: new Set() }).set)).toEqual(['setPlugins', 'setSelectedPluginIds']);
  });
});
