import { expect, test } from 'vitest';
import { NOT_A_CSV_FILE, licenseFileError } from './licenseFile.js';

test.each([
  ['licences.csv', null],
  ['export.2024.csv', null],
  ['licences.CSV', NOT_A_CSV_FILE],
  ['licences.csv.txt', NOT_A_CSV_FILE],
  ['licences', NOT_A_CSV_FILE],
  ['csv', NOT_A_CSV_FILE],
])('%s: %s', (name, error) => {
  expect(licenseFileError({ name })).toBe(error);
});
