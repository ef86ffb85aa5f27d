import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

// The shell serves ui/dist from tavro://localhost/, so every asset URL must be relative.
export default defineConfig({
  base: './',
  plugins: [react()],
  // The highlight worker loads shiki's grammars on demand, which needs a module worker; the page uses its chunks too.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    rollupOptions: {
      input: {
        main: page('index.html'),
        'pet-overlay': page('pet-overlay.html'),
      },
    },
  },
  preview: {
    port: 4173,
    strictPort: true,
  },
});
