// The test notification server and file manager on the private session bus
// (../attention/fake_desktop_server.py), and the calls tests make of it.
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

/** Starts the server; it owns its names before this resolves, so an app started after it registers with it. */
export async function startFakeDesktop(env = process.env) {
  const desktop = spawn(path.join(here, '../attention/fake_desktop_server.py'), [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    desktop.once('error', reject);
    desktop.once('exit', (code) => reject(new Error(`notification server exited with ${code}`)));
    desktop.stdout.on('data', (d) => String(d).includes('ready') && resolve());
  });
  return desktop;
}

export function stopFakeDesktop(desktop) {
  desktop?.stdin.end();
  desktop?.kill();
}

/** Calls one of the server's test methods (org.tavro.test.Desktop) and gives back what gdbus printed. */
export function desktopCall(method, ...args) {
  const out = execFileSync(
    'gdbus',
    ['call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path', '/org/freedesktop/Notifications', '--method', `org.tavro.test.Desktop.${method}`, ...args],
    { encoding: 'utf8' },
  );
  return out.trim();
}

/** The Notify calls the server has recorded. */
export function notifications() {
  // gdbus prints ('<json>',); the JSON itself never contains a single quote here.
  const printed = desktopCall('Calls');
  return JSON.parse(printed.slice(2, printed.lastIndexOf("'"))).filter((c) => c.method === 'Notify');
}
