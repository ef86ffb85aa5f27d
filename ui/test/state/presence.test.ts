// The page's runtime follows the window's focus and the page's visibility into the attention policy.
// Nothing fed them before, so the page always thought the user was looking and never asked the
// shell for a desktop notification.
import { afterEach, describe, expect, it } from 'vitest';
import { HostClient } from '../../src/host/client';
import { createMockHostBackend } from '../../src/host/mock/backend';
import type { MockBackendFactory } from '../../src/host/mockTransport';
import type { CommandWithId } from '../../src/host/protocol';
import { startHost } from '../../src/host/startup';
import type { AttentionNotice } from '../../src/state/attention/controller';
import { browserAttentionShell, type AttentionDeliverInput, type AttentionShell } from '../../src/state/attention/shellPort';
import { createStateRuntime } from '../../src/state/runtime';
import { FakeClock, seededRandom } from '../mock/harness';
import { flush } from './lifecycleHarness';

let visibility: DocumentVisibilityState = 'visible';
Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });

function setVisibility(next: DocumentVisibilityState): void {
  visibility = next;
  document.dispatchEvent(new Event('visibilitychange'));
}

const running: { dispose(): Promise<void> }[] = [];
afterEach(async () => {
  for (const item of running.splice(0)) await item.dispose();
  setVisibility('visible');
});

async function start() {
  const clock = new FakeClock();
  const handled: CommandWithId[] = [];
  const factory: MockBackendFactory = (options) => {
    const backend = createMockHostBackend({ ...options, random: seededRandom() });
    backend.addHandler((command) => void handled.push(command));
    return backend;
  };
  const client = new HostClient({ transport: 'mock', mockBackend: async () => factory, mockClock: clock, mockRandom: seededRandom() });
  const delivered: AttentionDeliverInput[] = [];
  // A desktop whose notification clicks cannot bring the app back: the page offers the notice again.
  const shell: AttentionShell = {
    ...browserAttentionShell,
    deliver: async (input) => {
      delivered.push(input);
      return 'delivered';
    },
  };
  const notices: AttentionNotice[] = [];
  const runtime = createStateRuntime({ client, timers: clock, attentionShell: shell, locale: () => 'en', showAttentionNotice: (n) => notices.push(n) });
  const startup = startHost(client, runtime.startupSink(), runtime.pushRouter);
  runtime.start();
  await runtime.attentionReady();
  window.dispatchEvent(new Event('focus'));
  await startup.done;
  await flush();
  running.push({
    dispose: async () => {
      startup.dispose();
      runtime.dispose();
      await client.dispose();
    },
  });
  const sessionId = (await runtime.navigator.createSession({ sessionName: 'Presence' }))!;
  await flush();
  const runToIdle = async () => {
    for (let i = 0; i < 400 && clock.pending > 0; i++) {
      clock.advance(50);
      await flush(3);
    }
    await flush();
  };
  const presence = () => runtime.store.getState().attentionPresence;
  return { runtime, clock, handled, delivered, notices, sessionId, runToIdle, presence };
}

describe('window presence in the attention policy', () => {
  it('follows focus and visibility: either one lost makes the user absent', async () => {
    const { presence } = await start();
    expect(presence()).toBe('active');
    const steps: [() => void, string][] = [
      [() => window.dispatchEvent(new Event('blur')), 'inactive'],
      [() => window.dispatchEvent(new Event('focus')), 'active'],
      [() => setVisibility('hidden'), 'inactive'],
      [() => window.dispatchEvent(new Event('blur')), 'inactive'],
      [() => setVisibility('visible'), 'inactive'],
      [() => window.dispatchEvent(new Event('focus')), 'active'],
    ];
    for (const [step, expected] of steps) {
      step();
      expect(presence()).toBe(expected);
    }
  });

  it('a run finishing while the window is unfocused goes to the desktop, and coming back shows it once more', async () => {
    const { runtime, delivered, notices, sessionId, runToIdle } = await start();
    window.dispatchEvent(new Event('blur'));
    expect((await runtime.lifecycle.send({ text: 'ping' })).ok).toBe(true);
    await runToIdle();
    expect(runtime.store.getState().runTerminal.kind).toBe('complete');
    expect(delivered).toEqual([expect.objectContaining({ title: 'Finished', sessionId, identifier: `tavro.attention.${sessionId}` })]);
    expect(notices).toEqual([]);
    expect(runtime.store.getState().completedAttentionSessionIds).toContain(sessionId);

    // The desktop cannot bring the app back on a click, so the page repeats the notice on return.
    window.dispatchEvent(new Event('focus'));
    expect(notices).toEqual([expect.objectContaining({ sessionId, body: delivered[0]!.body, actionLabel: 'Jump' })]);
    expect(runtime.store.getState().completedAttentionSessionIds).not.toContain(sessionId);
    window.dispatchEvent(new Event('blur'));
    window.dispatchEvent(new Event('focus'));
    expect(notices).toHaveLength(1);
  });

  it('coming back to a live run checks the run with the host', async () => {
    const { runtime, clock, handled } = await start();
    expect((await runtime.lifecycle.send({ text: 'please give a fairly long reply' })).ok).toBe(true);
    // Past the first check scheduled after the run became live; the clock stands still from here,
    // so only the return of the user can ask again.
    for (let i = 0; i < 4; i++) {
      clock.advance(100);
      await flush(2);
    }
    expect(runtime.store.getState().runPhase).toBe('streaming');
    const checks = () => handled.filter((c) => c.type === 'session/foreground-run').length;
    const before = checks();
    setVisibility('hidden');
    await flush();
    expect(checks()).toBe(before);
    setVisibility('visible');
    await flush();
    expect(checks()).toBe(before + 1);
  });
});
