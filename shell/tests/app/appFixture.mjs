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
 * `env` adds to the environment the app is started with. On a first start the app asks which
 * host to use; `hostChoice` "local" answers "use this machine" as a person would, null leaves
 * the question on screen (and does not wait for a host).
 */
export async function startApp({ name = 'journey', env: extra = {}, args = [], hostChoice = 'local' } = {}) {
  assert.ok(binary, 'TAVRO_APP_BINARY must name the built app');
  const home = mkdtempSync(path.join(os.tmpdir(), `tavro-app-${name}-`));
  const project = path.join(home, 'project');
  mkdirSync(project);
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), SHELL: '/bin/sh', ...extra };
  const app = await WebDriverSession.start({ binary, args: ['--automation', ...args], env });
  await app.waitForTruthy(`location.href.startsWith('tavro://localhost/')`, 30000);
  if (hostChoice === null) return { app, home, project, env };
  await chooseLocalHostIfAsked(app);
  await waitForHostReady(app);
  return { app, home, project, env };
}

/** Answers the first-start question "which host?" with this machine's own, when it is asked. */
export async function chooseLocalHostIfAsked(app, timeoutMs = 60000) {
  await app.waitForTruthy(
    `document.querySelector('[data-testid="host-gate"]') || document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`,
    timeoutMs,
  );
  const asked = await app.execute(`return document.querySelector('[data-testid="host-gate"]')?.dataset.gateScreen ?? null;`);
  if (asked === 'choose') await app.clickText('使用本机');
}

/** Waits until the page's host badge says the host is ready. */
export function waitForHostReady(app, timeoutMs = 60000) {
  return app.waitForTruthy(`document.querySelector('[data-testid="host-status"]')?.dataset.ready === 'true'`, timeoutMs);
}
