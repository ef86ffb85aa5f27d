// Bundles the stand-in host into one ES module for the packaged tier:
//   node scripts/bundle.mjs <output file>   (default: dist/host-serve.mjs)
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const outfile = path.resolve(process.argv[2] ?? path.join(here, '..', 'dist', 'host-serve.mjs'));

await build({
  entryPoints: [path.join(here, '..', 'src', 'index.ts')],
  outfile,
  bundle: true,
  platform: 'node',
  format: 'esm',
  target: 'node18',
  legalComments: 'none',
  // The WebSocket server is CommonJS: give it a require for Node's own modules, and leave out
  // the optional native accelerators it probes for.
  banner: { js: "import { createRequire as __tavroCreateRequire } from 'node:module'; const require = __tavroCreateRequire(import.meta.url);" },
  external: ['bufferutil', 'utf-8-validate'],
  logLevel: 'warning',
});
console.log(`bundled host: ${outfile}`);
