// A command that carries an idempotency key takes effect at most once per key:
// the same key with the same content answers the first result again; the same
// key with other content fails with problem "idempotency-conflict".
import type { HostCommand, HostResponse } from '../../ui/src/host/protocol.ts';

interface Entry {
  fingerprint: string;
  result: Promise<HostResponse>;
}

/** Keys are remembered up to a bound so a long-lived host cannot grow without limit. */
export const IDEMPOTENCY_KEY_LIMIT = 4096;

export class IdempotencyLedger {
  private readonly entries = new Map<string, Entry>();

  constructor(private readonly limit = IDEMPOTENCY_KEY_LIMIT) {}

  run(key: string, command: HostCommand & { id: string }, execute: () => Promise<HostResponse>): Promise<HostResponse> {
    const fingerprint = fingerprintOf(command);
    const known = this.entries.get(key);
    if (known) {
      if (known.fingerprint !== fingerprint) {
        return Promise.resolve({
          type: 'response',
          command: command.type,
          id: command.id,
          success: false,
          error: `idempotency key ${key} was already used for a different command`,
          problem: { code: 'idempotency-conflict' },
        });
      }
      return known.result.then((first) => ({ ...first, id: command.id }));
    }
    const result = execute();
    this.entries.set(key, { fingerprint, result });
    if (this.entries.size > this.limit) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
    return result;
  }
}

/** The command's content without its id, with members in a fixed order. */
export function fingerprintOf(command: HostCommand): string {
  const { id: _id, ...content } = command;
  return canonicalJson(content);
}

function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value as Record<string, unknown>).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson((value as Record<string, unknown>)[k])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}
