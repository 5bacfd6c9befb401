// The test's own look into the program's database file, through Debian's sqlite3 tool: what the
// back end stored, and a way to make it refuse a write.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

export function databaseFile(home) {
  return path.join(home, 'Library/Application Support/Vosterly/vosterly.db');
}

// Rows of a query as objects, column name to value.
export function query(home, sql) {
  const out = execFileSync('sqlite3', ['-json', databaseFile(home), sql], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

export function execute(home, sql) {
  execFileSync('sqlite3', [databaseFile(home), sql]);
}

// The settings table as key to stored text.
export function storedSettings(home) {
  return Object.fromEntries(query(home, 'SELECT key, value FROM settings').map((row) => [row.key, row.value]));
}
