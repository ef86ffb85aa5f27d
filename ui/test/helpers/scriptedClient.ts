import { HostClient, type HostClientOptions } from '../../src/host/client';
import type { CommandWithId, HostResponse } from '../../src/host/protocol';

export type Script = (command: CommandWithId) => Partial<HostResponse> | undefined;

/**
 * A client whose host answers from a script (default: success with no data); every command it
 * received is kept, with the idempotency key the client was given.
 */
export function scriptedClient(script: Script, options: Partial<HostClientOptions> = {}) {
  const sent: CommandWithId[] = [];
  const client = new HostClient({
    transport: 'mock',
    pageSearch: '',
    mockBackend: async () => () => ({
      handle: async (command) => {
        sent.push(command);
        return { type: 'response', command: command.type, id: command.id, success: true, ...script(command) };
      },
      clear: () => undefined,
      addHandler: () => undefined,
      seedSessions: () => undefined,
      diagnostics: () => ({}),
    }),
    ...options,
  });
  return { client, sent };
}
