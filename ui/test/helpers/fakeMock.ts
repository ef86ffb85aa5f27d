import type { MockBackendFactory, MockBackendOptions, MockHostBackend } from '../../src/host/mockTransport';
import type { CommandWithId, HostResponse } from '../../src/host/protocol';

/** A minimal simulated host: answers every command with success and remembers what it saw. */
export function fakeMockBackend() {
  const handled: CommandWithId[] = [];
  const seeded: number[] = [];
  let options: MockBackendOptions | null = null;
  let loads = 0;
  const backend: MockHostBackend = {
    async handle(command): Promise<HostResponse> {
      handled.push(command);
      return { type: 'response', command: command.type, id: command.id, success: true, data: { echoed: command.type } };
    },
    clear: () => {
      handled.length = 0;
    },
    addHandler: () => undefined,
    seedSessions: (count) => {
      seeded.push(count);
    },
    diagnostics: () => ({ handled: handled.length }),
  };
  const factory: MockBackendFactory = (given) => {
    options = given;
    return backend;
  };
  return {
    handled,
    seeded,
    options: () => options,
    loads: () => loads,
    load: async () => {
      loads += 1;
      await Promise.resolve();
      return factory;
    },
  };
}
