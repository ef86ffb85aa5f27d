// Starts the real app the way a person's desktop would, in a private home,
// and waits until the page shows the host as ready.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { WebDriverSession } from './webdriver.mjs';

export const binary = process.env.TAVRO_APP_BINARY;

/**
 * A private home with an (empty) project folder in it, and the app started on it.
 * `env` adds to the environment the app is started with.
 */
export async function startApp({ name = 'journey', env: extra = {}, args = [] } = {}) {
  assert.ok(binary, 'TAVRO_APP_BINARY must name the built app');
  const home = mkdtempSync(path.join(os.tmpdir(), `tavro-app-${name}-`));
  const project = path.join(home, 'project');
  mkdirSync(project);
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), SHELL: '/bin/sh', ...extra };
  const app = await WebDriverSession.start({ binary, args: ['--automation', ...args], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  await waitForHostReady(app);
  return { app, home, project, env };
}

/** Waits until the page's host badge says the host is ready. */
export function waitForHostReady(app, timeoutMs = 60000) {
  return app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, timeoutMs);
}
