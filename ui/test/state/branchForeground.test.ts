// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { HostCommand } from '../../src/host/protocol';
import { createBranching, type Branching } from '../../src/state/branching';
import type { ForegroundChoice } from '../../src/state/runLifecycle';
import { createAppStore } from '../../src/state/store';
import { FakeClock } from '../mock/harness';
import { assistantMessage, openSession, userMessage } from './fixtures';
import { ok, scriptedPort } from './scriptedPort';

const busy = (c: HostCommand) => ({
  type: 'response' as const,
  command: c.type,
  id: 'x',
  success: false,
  error: 'foreground-run-mismatch: active',
  problem: { code: 'foreground-run-mismatch', data: { reason: 'active', actualRun: { runId: 'other-run', status: 'running' } } },
});

const operations: [string, (b: Branching) => Promise<{ ok: boolean }>][] = [
  ['retry', (b) => b.retry('u1', true)],
  ['edit and resend', (b) => b.editAndResend('u1', { text: 'new wording' })],
];

describe("a branch meeting another client's run", () => {
  it.each(operations)('%s asks before interrupting, then sends once more replacing that run', async (_name, operate) => {
    const host = scriptedPort({ 'session/prompt': (c) => ((c.foreground as { kind: string }).kind === 'if-idle' ? busy(c) : ok(c, { runId: 'mine' })) });
    const asked: unknown[] = [];
    const store = createAppStore(openSession('s1', [userMessage('u1'), assistantMessage('a1')]));
    const branching = createBranching({
      client: host.port,
      store,
      timers: new FakeClock(),
      askForegroundChoice: async (context) => (asked.push(context), 'interrupt'),
    });
    expect((await operate(branching)).ok).toBe(true);
    expect(asked).toEqual([{ replacement: false, queueable: false }]);
    const prompts = host.ofType('session/prompt');
    expect(prompts.map((p) => p.command.foreground)).toEqual([{ kind: 'if-idle' }, { kind: 'replace-run', runId: 'other-run' }]);
    expect(prompts[0]!.idempotencyKey).not.toBe(prompts[1]!.idempotencyKey);
    expect(store.getState().activeRunId).toBe('mine');
  });

  it.each<[ForegroundChoice]>([['dismiss'], ['queue']])('anything but interrupt (%s) leaves the other run alone', async (choice) => {
    const host = scriptedPort({ 'session/prompt': busy, 'session/messages': (c) => ok(c, { messages: [] }) });
    const store = createAppStore(openSession('s1', [userMessage('u1'), assistantMessage('a1')]));
    const branching = createBranching({ client: host.port, store, timers: new FakeClock(), askForegroundChoice: async () => choice });
    expect((await branching.retry('u1', true)).ok).toBe(false);
    expect(host.ofType('session/prompt')).toHaveLength(1);
  });
});
