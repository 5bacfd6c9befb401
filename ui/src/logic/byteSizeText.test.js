import { expect, test } from 'vitest';
import { byteSizeText } from './byteSizeText.js';

test.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1536, '1.5 KB'],
  [1048575, '1024.0 KB'],
  [1048576, '1.0 MB'],
  [1073741823, '1024.0 MB'],
  [1073741824, '1.00 GB'],
  [5 * 1024 ** 3, '5.00 GB'],
  [3 * 1024 ** 4, '3072.00 GB'],
  [null, '0 B'],
])('%s bytes read %s', (bytes, text) => {
  expect(byteSizeText(bytes)).toBe(text);
});
