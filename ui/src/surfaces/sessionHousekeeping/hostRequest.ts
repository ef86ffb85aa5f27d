// One host request for the housekeeping pages: the reply's data as a record, or the error text.
import type { HostClient } from '../../host/client';

export type Reply = { ok: true; data: Record<string, unknown> } | { ok: false; error: string };

export async function ask(client: HostClient, command: { type: string } & Record<string, unknown>): Promise<Reply> {
  const response = await client.request(command);
  if (!response.success) return { ok: false, error: response.error ?? `${command.type} failed` };
  const data = response.data;
  return { ok: true, data: typeof data === 'object' && data !== null && !Array.isArray(data) ? (data as Record<string, unknown>) : {} };
}

export interface SessionRow {
  id: string;
  name: string;
  updatedAt: string;
}

/** The sessions of a list reply, keeping only those with an id. */
export function sessionRows(value: unknown): SessionRow[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item) => {
    if (typeof item !== 'object' || item === null) return [];
    const record = item as Record<string, unknown>;
    const id = typeof record.sessionId === 'string' ? record.sessionId : typeof record.id === 'string' ? record.id : '';
    if (!id) return [];
    return [{ id, name: typeof record.name === 'string' && record.name ? record.name : id, updatedAt: typeof record.updatedAt === 'string' ? record.updatedAt : '' }];
  });
}
