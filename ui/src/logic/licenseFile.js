// The licence import takes the file the licence manager exports, and nothing is checked of it
// in the page but its name: the back end reads the content and says what is wrong with it.
export const NOT_A_CSV_FILE = 'Please select a CSV file';

export function licenseFileError(file) {
  return String(file?.name ?? '').endsWith('.csv') ? null : NOT_A_CSV_FILE;
}
