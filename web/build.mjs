// Builds the page into a directory: index.html, one script, one style sheet and the font,
// nothing that the browser fetches from elsewhere.
//   node build.mjs OUT_DIR FONT.woff
// The font is made beforehand from the console font by tools/psf2woff.py.
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
// The packages are installed where the build runs (npm ci there), which may not be beside the
// sources.
const installed = resolve('node_modules');
const { build } = createRequire(join(installed, '..', 'package.json'))('esbuild');
const [out, font] = process.argv.slice(2);
if (!out || !font) {
  console.error('usage: node build.mjs OUT_DIR FONT.woff');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
await build({
  entryPoints: { zarnapp: join(here, 'src/main.js') },
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['es2020'],
  outdir: out,
  // The font is a file of its own beside the style sheet, not a url() to resolve.
  external: ['vga16.woff'],
  nodePaths: [installed],
  // The libraries' licences kept in the files they are part of.
  legalComments: 'eof',
  logLevel: 'warning',
});
copyFileSync(join(here, 'src/index.html'), join(out, 'index.html'));
copyFileSync(font, join(out, 'vga16.woff'));
