// What a test knows of the files on disk, measured the way the scanner measures a bundle.
import { readdirSync, statSync } from 'node:fs';
import path from 'node:path';

// Every regular file under a folder, in bytes.
export function bundleBytes(folder) {
  return readdirSync(folder, { withFileTypes: true }).reduce((sum, entry) => {
    const full = path.join(folder, entry.name);
    return sum + (entry.isDirectory() ? bundleBytes(full) : statSync(full).size);
  }, 0);
}
