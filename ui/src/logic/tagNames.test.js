import { expect, test } from 'vitest';
import { tagNameProblem } from './tagNames.js';

const tags = [{ id: '1', name: 'Mix', color: '#FFD700' }];

test.each([
  ['  Mix ', 'A tag named "Mix" already exists'],
  ['mix', null],
  ['Mixing', null],
  ['   ', null],
])('"%s": %s', (name, problem) => {
  expect(tagNameProblem(name, tags)).toBe(problem);
});

test('without tag data nothing is known to exist', () => {
  expect(tagNameProblem('Mix', undefined)).toBeNull();
});
