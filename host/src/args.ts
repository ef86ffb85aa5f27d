// Command line of the stand-in host.

export interface ServeArgs {
  mode: 'sdk';
  mock: boolean;
  /** Where the WebSocket server listens, when it is asked for. */
  listen?: { host: string; port: number };
  token?: string;
}

const USAGE = 'usage: host serve --mode sdk [--mock] [--listen ws://127.0.0.1:8787 [--token T]]';

/** True for addresses only this machine can reach. */
export function isLoopbackHost(host: string): boolean {
  const bare = host.replace(/^\[|\]$/g, '').toLowerCase();
  return bare === 'localhost' || bare === '::1' || /^127(\.\d{1,3}){3}$/.test(bare);
}

function parseListen(value: string | undefined): { host: string; port: number } | string {
  let url: URL;
  try {
    url = new URL(value ?? '');
  } catch {
    return `--listen needs a ws:// address, e.g. ws://127.0.0.1:8787 (got ${value ?? 'nothing'})`;
  }
  if (url.protocol !== 'ws:') return `--listen needs a ws:// address, e.g. ws://127.0.0.1:8787 (got ${value})`;
  const port = url.port === '' ? 80 : Number(url.port);
  return { host: url.hostname.replace(/^\[|\]$/g, ''), port };
}

/**
 * `env` supplies the token as TAVRO_HOST_TOKEN, which keeps it out of the process list; a
 * --token on the command line wins.
 */
export function parseArgs(argv: readonly string[], env: Record<string, string | undefined> = {}): ServeArgs | string {
  const [group, verb, ...rest] = argv;
  if (group !== 'host' || verb !== 'serve') return USAGE;
  let mode: string | undefined;
  let mock = false;
  let listen: string | undefined;
  let token: string | undefined;
  for (let i = 0; i < rest.length; i++) {
    const arg = rest[i];
    if (arg === '--mode') mode = rest[++i];
    else if (arg.startsWith('--mode=')) mode = arg.slice('--mode='.length);
    else if (arg === '--mock') mock = true;
    else if (arg === '--listen') listen = rest[++i];
    else if (arg.startsWith('--listen=')) listen = arg.slice('--listen='.length);
    else if (arg === '--token') token = rest[++i];
    else if (arg.startsWith('--token=')) token = arg.slice('--token='.length);
    else return `unknown argument: ${arg}`;
  }
  // A listening host serves the sdk mode without being told.
  if (listen !== undefined && mode === undefined) mode = 'sdk';
  if (mode !== 'sdk') return `unsupported mode: ${mode ?? '(none)'}; only "sdk" is served`;
  if (listen === undefined) {
    if (token !== undefined) return '--token needs --listen';
    return { mode: 'sdk', mock };
  }
  const trimmedToken = (token ?? env.TAVRO_HOST_TOKEN)?.trim() || undefined;
  const address = parseListen(listen);
  if (typeof address === 'string') return address;
  if (!isLoopbackHost(address.host) && !trimmedToken) {
    return `refusing to listen on ${address.host} without a token: only loopback addresses may be served without --token`;
  }
  return trimmedToken ? { mode: 'sdk', mock, listen: address, token: trimmedToken } : { mode: 'sdk', mock, listen: address };
}
