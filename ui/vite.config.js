import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { documentWithStartCall } from './src/startCall.js';

// The document's start-up script sends the page's first call itself; the call is written in
// from the page's one definition of it.
const startCall = { name: 'vosterly-start-call', transformIndexHtml: (html) => documentWithStartCall(html) };

// The program embeds exactly four files (the document, one script, one style sheet, the icon),
// so the build must never split code or styles. The one asset inlined as a data address is the
// display font, which the style sheet carries; every other asset stays a file of its own.
export default defineConfig({
  plugins: [react(), tailwindcss(), startCall],
  // The page's own logic and the root's flows are tested with Vitest, in Node, without a page.
  test: {
    include: ['src/**/*.test.js'],
    environment: 'node',
  },
  build: {
    assetsInlineLimit: (file) => file.endsWith('.woff2'),
    cssCodeSplit: false,
    // With one chunk there is nothing to preload; the polyfill would only add code.
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        // The one style sheet carries the entry's name, as the script does.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
});
