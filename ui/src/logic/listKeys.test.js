import { expect, test } from 'vitest';
import { activeRowIndex, rowAfterKey, rowsToDraw } from './listKeys.js';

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

const rowsOf = (...ids) => ids.map((id) => ({ id }));

test.each([
  ['an empty list has no active row', [], 'L', { id: 'b', list: 'L' }, { index: 1, list: 'L' }, -1],
  ['a list no row was made active in starts at its first row', rowsOf('a', 'b', 'c'), 'L', { id: null, list: 'L' }, { index: 0, list: 'L' }, 0],
  ['the active plug-in keeps its row', rowsOf('a', 'b', 'c'), 'L', { id: 'b', list: 'L' }, { index: 1, list: 'L' }, 1],
  ['End makes the last row active', rowsOf('a', 'b', 'c'), 'L', { id: 'c', list: 'L' }, { index: 0, list: 'L' }, 2],
  ['Home after End makes the first row active', rowsOf('a', 'b', 'c'), 'L', { id: 'a', list: 'L' }, { index: 2, list: 'L' }, 0],
  ['an active plug-in gone leaves the row in its place', rowsOf('a', 'c', 'd'), 'L', { id: 'b', list: 'L' }, { index: 1, list: 'L' }, 1],
  ['an active last row gone leaves the new last row', rowsOf('a', 'b'), 'L', { id: 'c', list: 'L' }, { index: 2, list: 'L' }, 1],
  ['a new search starts at its first row, not at the old place', rowsOf('x', 'y'), 'M', { id: 'z', list: 'L' }, { index: 5, list: 'L' }, 0],
  ['a new list starts at its first row even where the active plug-in is listed', rowsOf('a', 'b', 'c'), 'M', { id: 'c', list: 'L' }, { index: 2, list: 'L' }, 0],
  ['a row made active in the new list is its active row', rowsOf('a', 'b', 'c'), 'M', { id: 'b', list: 'M' }, { index: 0, list: 'L' }, 1],
])('%s', (_, rows, list, active, last, expected) => {
  expect(activeRowIndex(rows, list, active, last)).toBe(expected);
});
