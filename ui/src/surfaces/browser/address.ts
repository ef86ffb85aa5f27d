// What the address bar sends: the typed text made into a URL the host can load.

const KEPT_SCHEMES = /^(https?|file):\/\//i;
const IPV4_START = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}(?=$|[:/?#])/;

/**
 * Trimmed; empty gives null (nothing to do). http, https and file addresses stay as typed;
 * localhost and dotted IPv4 addresses are local servers reached over http; digits alone are a
 * port on localhost; anything else is a web address reached over https.
 */
export function normaliseAddress(typed: string): string | null {
  const value = typed.trim();
  if (!value) return null;
  if (KEPT_SCHEMES.test(value)) return value;
  if (/^\d+$/.test(value)) return `http://localhost:${value}`;
  if (/^localhost/i.test(value) || IPV4_START.test(value)) return `http://${value}`;
  return `https://${value}`;
}

/** Only web pages can be opened in the system browser. */
export function isWebAddress(url: string): boolean {
  return /^https?:\/\//i.test(url);
}
