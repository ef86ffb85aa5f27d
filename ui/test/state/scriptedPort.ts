// A host client port whose answers a test scripts per command type.
import type { HostCommand, HostResponse } from '../../src/host/protocol';
import type { HostClientPort } from '../../src/state/hostPort';

export type Answer = (command: HostCommand) => HostResponse | Promise<HostResponse>;

export function ok(command: HostCommand, data: unknown = {}): HostResponse {
  return { type: 'response', command: command.type, success: true, data };
}

export function fail(command: HostCommand, error: string, problem?: HostResponse['problem']): HostResponse {
  return problem ? { type: 'response', command: command.type, success: false, error, problem } : { type: 'response', command: command.type, success: false, error };
}

export function scriptedPort(answers: Record<string, Answer>, transport: 'live' | 'remote' | 'mock' = 'live') {
  const requests: { command: HostCommand; idempotencyKey?: string }[] = [];
  let gap: ((gap: { hostInstanceId: string; missedFromSeq: number; receivedFromSeq: number }) => void) | null = null;
  const port: HostClientPort = {
    async request(command, options) {
      requests.push({ command, ...(options?.idempotencyKey ? { idempotencyKey: options.idempotencyKey } : {}) });
      const answer = answers[command.type];
      return (answer ? await answer(command) : ok(command)) as never;
    },
    subscribe: () => () => {},
    isReady: () => true,
    getTransport: () => transport,
    supportsCommand: (type) => type in answers,
    supportsForegroundAdmission: () => true,
    registerSequenceGapHandler: (handler) => {
      gap = handler;
    },
    getHostInstanceId: () => 'host-1',
  };
  return { port, requests, gap: () => gap, ofType: (type: string) => requests.filter((r) => r.command.type === type) };
}
