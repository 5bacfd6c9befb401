import { expect, test } from 'vitest';
import { entryAfterKey } from './menuKeys.js';

test.each([
  ['ArrowDown', -1, 4, 0],
  ['ArrowUp', -1, 4, 3],
  ['ArrowDown', 1, 4, 2],
  ['ArrowDown', 3, 4, 0],
  ['ArrowUp', 0, 4, 3],
  ['ArrowUp', 2, 4, 1],
  ['Home', 2, 4, 0],
  ['End', 0, 4, 3],
  ['ArrowDown', 0, 1, 0],
  ['ArrowDown', -1, 0, null],
  ['Tab', 1, 4, null],
  ['Enter', 1, 4, null],
])('%s from %i of %i entries goes to %s', (key, index, count, expected) => {
  expect(entryAfterKey(key, index, count)).toBe(expected);
});
