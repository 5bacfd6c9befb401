import { expect, test } from 'vitest';
import { scrollTopToShow } from './scrollToShow.js';

test.each([
  ['shown already', { top: 100, bottom: 200 }, { viewTop: 50, viewHeight: 300 }, 50],
  ['below the window', { top: 800, bottom: 950 }, { viewTop: 0, viewHeight: 776 }, 174],
  ['partly below', { top: 700, bottom: 850 }, { viewTop: 0, viewHeight: 776 }, 74],
  ['above the window', { top: 20, bottom: 60 }, { viewTop: 100, viewHeight: 300 }, 20],
  ['taller than the window', { top: 500, bottom: 1000 }, { viewTop: 0, viewHeight: 300 }, 500],
])('a part %s', (_, part, view, expected) => {
  expect(scrollTopToShow(part, view)).toBe(expected);
});
