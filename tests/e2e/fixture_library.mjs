// A small library that exercises the list: every format, a disabled bundle, sizes and dates that
// sort differently from the names, and makers whose case differs.
export const FIXTURE_LIBRARY = [
  { name: 'Vital', format: 'AU', manufacturer: 'Vital Audio', version: '1.5.5', size: 300_000, modified: new Date(2024, 2, 4, 9, 0) },
  { name: 'Echo Delay', format: 'VST3', manufacturer: 'Acme', version: '2.1.0', size: 50_000, modified: new Date(2023, 11, 31, 23, 59) },
  { name: 'bass Warmer', format: 'VST', manufacturer: 'Fuzzbox', version: '0.9', size: 1_200, modified: new Date(2024, 0, 2, 10, 0) },
  { name: 'Reverb Hall', format: 'AAX', manufacturer: 'Acme', version: '3.0', size: 900_000, modified: new Date(2022, 5, 1, 12, 0) },
  { name: 'Chorus Six', format: 'VST3', manufacturer: 'retrotone', version: '1.0.1', size: 20_000, modified: new Date(2024, 6, 7, 8, 0), disabled: true },
];

// The names as the list shows them, sorted by name ignoring case.
export const NAMES_BY_NAME = ['bass Warmer', 'Chorus Six', 'Echo Delay', 'Reverb Hall', 'Vital'];
