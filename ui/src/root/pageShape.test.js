import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';

// Components only show and report: whatever calls the host runs in the root's flows, where the
// tests drive it. An import of the bridge from a component would put a flow back where no test
// of the root's reaches it.
const componentsDir = new URL('../components/', import.meta.url);
const importsOf = (text) => [...text.matchAll(/^\s*import\s[^;]*?from\s+['"]([^'"]+)['"]/gms)].map((match) => match[1]);

describe('the page keeps its flows in the root', () => {
  const files = readdirSync(componentsDir).filter((name) => /\.jsx?$/.test(name));

  test('the components folder is read', () => {
    expect(files).toContain('UninstallDialog.jsx');
  });

  test.each(files)('%s does not import the bridge', (name) => {
    const imports = importsOf(readFileSync(new URL(name, componentsDir), 'utf8'));
    expect(imports.filter((path) => /(^|\/)bridge(\.js)?$/.test(path))).toEqual([]);
  });

  test('the import reader sees an import of the bridge', () => {
    expect(importsOf("import { a } from 'react';\nimport {\n  callCommand,\n} from '../bridge.js';\n")).toEqual(['react', '../bridge.js']);
  });
});
