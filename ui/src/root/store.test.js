import { describe, expect, test } from 'vitest';
import { createStore } from './store.js';
import { rootReducer } from './rootReducer.js';
import { initialRootState } from './rootState.js';

describe('the root store', () => {
  test('an action makes a new state and tells the page; the state it replaced stays as it was', () => {
    const store = createStore(initialRootState(), rootReducer);
    const told = [];
    store.subscribe(() => told.push(store.get()));
    const before = store.get();
    store.dispatch({ type: 'errorShown', text: 'disk full' });
    store.dispatch({ type: 'searchChanged', query: 'verb' });
    expect(before).toMatchObject({ errorMessage: null, searchQuery: '' });
    expect(store.get()).toMatchObject({ errorMessage: 'disk full', searchQuery: 'verb' });
    expect(told.map(({ errorMessage, searchQuery }) => [errorMessage, searchQuery])).toEqual([['disk full', ''], ['disk full', 'verb']]);
  });

  test('an action that changes nothing keeps the state and tells nothing; an ended subscription hears nothing', () => {
    const store = createStore(initialRootState({ question: { id: 1, kind: 'disablePlugin', pluginIds: ['a'], pluginName: 'A' } }), rootReducer);
    let told = 0;
    const stop = store.subscribe(() => told++);
    const before = store.get();
    for (const action of [{ type: 'errorCleared' }, { type: 'formatFilterChosen', format: 'ALL' }, { type: 'tagDeleted', tagId: 't' }, { type: 'scanEnded' }]) {
      store.dispatch(action);
    }
    expect(store.get()).toBe(before);
    expect(told).toBe(0);
    stop();
    store.dispatch({ type: 'questionClosed' });
    expect(store.get().question).toBeNull();
    expect(told).toBe(0);
  });
});
