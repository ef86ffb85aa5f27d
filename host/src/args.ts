// Command line of the stand-in host.

export interface ServeArgs {
  mode: 'sdk';
  mock: boolean;
}

export function parseArgs(argv: readonly string[]): ServeArgs | string {
  const [group, verb, ...rest] = argv;
  if (group !== 'host' || verb !== 'serve') return 'usage: host serve --mode sdk [--mock]';
  let mode: string | undefined;
  let mock = false;
  for (let i = 0; i < rest.length; i++) {
    const arg = rest[i];
    if (arg === '--mode') mode = rest[++i];
    else if (arg.startsWith('--mode=')) mode = arg.slice('--mode='.length);
    else if (arg === '--mock') mock = true;
    else return `unknown argument: ${arg}`;
  }
  if (mode !== 'sdk') return `unsupported mode: ${mode ?? '(none)'}; only "sdk" is served`;
  return { mode: 'sdk', mock };
}
