// node embed-assets.mjs <built page folder> <output .cpp>
//
// Turns the built page into a C++ source: each file Brotli-compressed (quality 11, 22-bit
// window) as a byte array with its request path, content type and plain size, ordered so that a
// small seeded hash of the path picks its slot, plus the script's SHA-256 as a policy source.
// The program embeds exactly the document, one script, one style sheet and the icon; any other
// build output is an error, so a change in the bundler's output cannot slip in unnoticed.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

function fail(message) {
  console.error(`embed-assets: ${message}`);
  process.exit(1);
}

function listFiles(folder) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) found.push(...listFiles(path));
    else found.push(path);
  }
  return found;
}

const EXPECTED = [
  { pattern: /^\/index\.html$/, type: 'text/html; charset=utf-8', text: true },
  { pattern: /^\/assets\/index-[A-Za-z0-9_-]+\.css$/, type: 'text/css; charset=utf-8', text: true },
  { pattern: /^\/assets\/index-[A-Za-z0-9_-]+\.js$/, type: 'text/javascript; charset=utf-8', text: true, script: true },
  { pattern: /^\/vite\.svg$/, type: 'image/svg+xml', text: true },
];

// FNV-1a over the path's bytes, started from the seed, high half folded in; must match page_asset_slot() in
// src/app_shell/page_assets.cpp.
function slotOf(path, seed, count) {
  let hash = (0x811c9dc5 ^ seed) >>> 0;
  for (const byte of Buffer.from(path, 'utf8')) {
    hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
  }
  // The low bits of FNV-1a depend only on the low bits of the input; fold the high half in.
  return ((hash ^ (hash >>> 16)) >>> 0) % count;
}

function findSeed(paths) {
  for (let seed = 0; seed < 1 << 20; seed++) {
    const slots = new Set(paths.map((path) => slotOf(path, seed, paths.length)));
    if (slots.size === paths.length) return seed;
  }
  fail('no hash seed separates the asset paths');
}

function cBytes(buffer) {
  const lines = [];
  for (let i = 0; i < buffer.length; i += 24) {
    lines.push('    ' + [...buffer.subarray(i, i + 24)].map((b) => `0x${b.toString(16).padStart(2, '0')},`).join(''));
  }
  return lines.join('\n');
}

function cString(text) {
  if (!/^[\x20-\x7e]*$/.test(text) || /["\\?]/.test(text)) fail(`cannot write ${JSON.stringify(text)} as a C++ literal`);
  return `"${text}"`;
}

const [distDir, outFile] = process.argv.slice(2);
if (!distDir || !outFile) fail('usage: embed-assets.mjs <built page folder> <output .cpp>');

const files = listFiles(distDir).map((file) => ({
  file,
  path: '/' + relative(distDir, file).split(sep).join('/'),
}));
for (const { path } of files) {
  if (!EXPECTED.some((kind) => kind.pattern.test(path))) fail(`unexpected file in the page build: ${path}`);
}
const assets = EXPECTED.map((kind) => {
  const matches = files.filter(({ path }) => kind.pattern.test(path));
  if (matches.length !== 1) {
    fail(`the page build must hold exactly one file like ${kind.pattern}, found ${matches.length}`);
  }
  const plain = readFileSync(matches[0].file);
  const compressed = brotliCompressSync(plain, {
    params: {
      [constants.BROTLI_PARAM_MODE]: kind.text ? constants.BROTLI_MODE_TEXT : constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_SIZE_HINT]: plain.length,
    },
  });
  return { ...kind, path: matches[0].path, plain, compressed };
});

const seed = findSeed(assets.map((asset) => asset.path));
assets.sort((a, b) => slotOf(a.path, seed, assets.length) - slotOf(b.path, seed, assets.length));
const script = assets.find((asset) => asset.script);
const scriptHash = `'sha256-${createHash('sha256').update(script.plain).digest('base64')}'`;

const source = `// Generated from the page build by ui/scripts/embed-assets.mjs; do not edit.
#include "app_shell/page_assets.hpp"

namespace vosterly {
namespace {
${assets
  .map(
    (asset, index) => `// ${asset.path}: ${asset.plain.length} bytes, ${asset.compressed.length} compressed
const uint8_t asset_${index}[] = {
${cBytes(asset.compressed)}
};`,
  )
  .join('\n')}
}  // namespace

namespace detail {
// In slot order: page_asset_slot(path) of each entry's path is its index.
const PageAsset page_asset_table[] = {
${assets
  .map(
    (asset, index) =>
      `    {${cString(asset.path)}, ${cString(asset.type)}, {asset_${index}, sizeof asset_${index}}, ${asset.plain.length}},`,
  )
  .join('\n')}
};
const std::size_t page_asset_count = ${assets.length};
const uint32_t page_asset_hash_seed = ${seed}u;
const std::string_view page_script_hash_text = ${cString(scriptHash)};
}  // namespace detail
}  // namespace vosterly
`;

mkdirSync(dirname(outFile), { recursive: true });
writeFileSync(outFile, source);
const total = assets.reduce((sum, asset) => sum + asset.compressed.length, 0);
const plainTotal = assets.reduce((sum, asset) => sum + asset.plain.length, 0);
console.log(`embed-assets: ${assets.length} page files, ${plainTotal} bytes, ${total} compressed`);
