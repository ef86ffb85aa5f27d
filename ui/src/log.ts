// Console diagnostics always carry a bracketed tag so they can be filtered in the web inspector.

export type LogTag =
  | 'host'
  | 'tavro'
  | 'agent-bootstrap'
  | 'syntax-highlight'
  | 'memory-pressure'
  | 'media'
  | 'backend-controls'
  | 'tavro.session-chain';

export type ConsoleLevel = 'error' | 'warn' | 'info' | 'debug';

export function tagged(tag: LogTag): string {
  return `[${tag}]`;
}

export function logTagged(level: ConsoleLevel, tag: LogTag, message: string, ...details: unknown[]): void {
  console[level](`${tagged(tag)} ${message}`, ...details);
}
