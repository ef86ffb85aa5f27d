import { defineConfig } from '@playwright/test';

// Two suites on one machine (two checkouts, or a bench beside the tests) each pick their own port.
const port = Number(process.env.TAVRO_E2E_PORT) || 4173;

// Debian's chromium, not a downloaded browser: the machine has no route to the browser CDN.
export default defineConfig({
  testDir: 'e2e',
  testMatch: '*.spec.ts',
  timeout: 30_000,
  fullyParallel: false,
  workers: 1,
  retries: 0,
  reporter: [['list']],
  use: {
    baseURL: `http://127.0.0.1:${port}/`,
    trace: 'off',
  },
  webServer: {
    command: `npx vite build && npx vite preview --bypass-lock --host 127.0.0.1 --port ${port} --strictPort`,
    url: `http://127.0.0.1:${port}/`,
    reuseExistingServer: false,
    timeout: 120_000,
    stdout: 'ignore',
    stderr: 'pipe',
  },
});
