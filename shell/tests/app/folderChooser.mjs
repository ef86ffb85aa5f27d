// The system folder chooser as a person uses it: wait for its window, type the folder into its
// location field and accept; then trust the project when the app asks.
import { execFileSync } from 'node:child_process';

import { waitFor } from './webdriver.mjs';

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

/** The X window of the folder chooser, once it is mapped (the title is the page's own text). */
export function chooserWindow() {
  return waitFor(
    () => {
      try {
        return xdotool('search', '--onlyvisible', '--name', '打开项目文件夹').split('\n')[0] || null;
      } catch {
        return null; // xdotool exits 1 while nothing matches
      }
    },
    20000,
    'the folder chooser window',
  );
}

/** Picks `folder` in the chooser the app just opened, then answers the trust question. */
export async function chooseProjectFolder(app, folder) {
  const chooser = await chooserWindow();
  xdotool('windowfocus', '--sync', chooser);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  xdotool('type', '--delay', '15', `${folder}/`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  xdotool('key', 'Return');
  await app.waitForText('信任此项目？', { timeoutMs: 20000 });
  await app.clickText('信任项目');
  await app.waitForText('已信任');
}
