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
  logLevel: 'warning',
});
console.log(`bundled host: ${outfile}`);
