import { expect, test } from 'vitest';
import { rowAfterKey, rowsToDraw } from './listKeys.js';

test.each([
  ['ArrowDown', 0, 10, 4, 1],
  ['ArrowDown', 9, 10, 4, 9],
  ['ArrowUp', 5, 10, 4, 4],
  ['ArrowUp', 0, 10, 4, 0],
  ['PageDown', 2, 10, 4, 6],
  ['PageDown', 8, 10, 4, 9],
  ['PageUp', 6, 10, 4, 2],
  ['PageUp', 3, 10, 4, 0],
  ['PageDown', 2, 10, 0, 3],
  ['Home', 7, 10, 4, 0],
  ['End', 1, 10, 4, 9],
  ['End', 0, 0, 4, null],
  ['Enter', 1, 10, 4, null],
  ['ArrowRight', 1, 10, 4, null],
])('%s from row %i of %i (%i a page) goes to %s', (key, index, count, pageRows, expected) => {
  expect(rowAfterKey(key, index, count, pageRows)).toBe(expected);
});

test.each([
  [[3, 4, 5], 40, 50, [3, 4, 5, 40]],
  [[30, 31], 2, 50, [2, 30, 31]],
  [[3, 4, 5], 4, 50, [3, 4, 5]],
  [[3, 4, 5], 60, 50, [3, 4, 5]],
  [[3, 4, 5], -1, 50, [3, 4, 5]],
])('rows in view %j with row %i active of %i draw %j', (inView, active, count, expected) => {
  expect(rowsToDraw(inView, active, count)).toEqual(expected);
});
