import { expect, test } from 'vitest';
import { createEscapeLayers } from './escapeLayers.js';

test('a press closes only the newest layer, and layers taken away in any order leave the rest in theirs', () => {
  const layers = createEscapeLayers();
  const closed = [];
  layers.add(() => closed.push('panel'));
  const removeDialog = layers.add(() => closed.push('dialog'));
  layers.add(() => closed.push('question'));
  removeDialog();
  removeDialog();
  expect(layers.escape()).toBe(true);
  expect(closed).toEqual(['question']);
});

test('with nothing open a press closes nothing', () => {
  const layers = createEscapeLayers();
  layers.add(() => {})();
  expect(layers.escape()).toBe(false);
});
