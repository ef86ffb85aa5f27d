import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

/**
 * The formula sheet lists each of its faces as WOFF2, WOFF and TrueType; every browser the page
 * runs in reads the first, so the other two would only be copied into the build and never fetched.
 */
function woff2OnlyFormulaFonts(): Plugin {
  return {
    name: 'tavro-woff2-only-formula-fonts',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]katex[\\/]dist[\\/][^?]*\.css(\?|$)/.test(id)) return null;
      return { code: code.replace(/,\s*url\([^)]*\.(?:woff|ttf)\)\s*format\("(?:woff|truetype)"\)/g, ''), map: null };
    },
  };
}

// The shell serves ui/dist from tavro://localhost/, so every asset URL must be relative.
export default defineConfig({
  base: './',
  plugins: [react(), woff2OnlyFormulaFonts()],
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
