import { expect, test } from 'vitest';
import { createEscapeLayers } from './escapeLayers.js';

test('a press closes only the newest layer, and layers taken away in any order leave the rest in theirs', () => {
  const layers = createEscapeLayers();
  const closed = [];
  layers.add(() => closed.push('panel'));
  const removeDialog = layers.add(() => closed.push('dialog'), 'dialog');
  layers.add(() => closed.push('question'), 'dialog');
  removeDialog();
  removeDialog();
  expect(layers.escape()).toBe(true);
  expect(closed).toEqual(['question']);
});

test('a menu closes before the panel, whichever opened first, and a dialog before both', () => {
  const layers = createEscapeLayers();
  const closed = [];
  const removeMenu = layers.add(() => closed.push('menu'), 'menu');
  const removePanel = layers.add(() => closed.push('panel'), 'panel');
  const removeDialog = layers.add(() => closed.push('dialog'), 'dialog');
  layers.escape();
  removeDialog();
  layers.escape();
  removeMenu();
  layers.escape();
  removePanel();
  expect(closed).toEqual(['dialog', 'menu', 'panel']);
});

test('with nothing open a press closes nothing', () => {
  const layers = createEscapeLayers();
  layers.add(() => {})();
  expect(layers.escape()).toBe(false);
});

test('a form in the panel closes before the panel, whichever was added first, and a dialog before the form', () => {
  const layers = createEscapeLayers();
  const closed = [];
  const removeForm = layers.add(() => closed.push('form'), 'form');
  const removePanel = layers.add(() => closed.push('panel'), 'panel');
  const removeDialog = layers.add(() => closed.push('dialog'), 'dialog');
  layers.escape();
  removeDialog();
  layers.escape();
  removeForm();
  layers.escape();
  removePanel();
  expect(closed).toEqual(['dialog', 'form', 'panel']);
});
