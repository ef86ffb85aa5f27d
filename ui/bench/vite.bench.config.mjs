// Builds the transcript bench page on its own, in production mode, outside the app's build.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const ui = fileURLToPath(new URL('..', import.meta.url));
const page = ['diff', 'terminal', 'artifact', 'document'].includes(process.env.TAVRO_BENCH_PAGE) ? process.env.TAVRO_BENCH_PAGE : 'transcript';

export default defineConfig({
  root: ui,
  base: './',
  logLevel: 'warn',
  plugins: [react()],
  // The highlight worker loads shiki's grammars on demand, which needs a module worker; the page uses its chunks too.
  worker: { format: 'es' },
  build: {
    outDir: join(tmpdir(), 'tavro-transcript-bench'),
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 100_000,
    // TAVRO_BENCH_PAGE=diff, =terminal, =artifact or =document builds that bench page instead of the transcript one.
    rollupOptions: {
      input: { [page]: fileURLToPath(new URL(`${page}.html`, import.meta.url)) },
    },
  },
});
