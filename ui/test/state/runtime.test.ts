// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { HostClient } from '../../src/host/client';
import { createMockHostBackend } from '../../src/host/mock/backend';
import { startHost } from '../../src/host/startup';
import { browserAttentionShell } from '../../src/state/attention/shellPort';
import { createStateRuntime } from '../../src/state/runtime';
import { FakeClock, seededRandom } from '../mock/harness';
import { flush } from './lifecycleHarness';

describe('state runtime over the page client and the simulated host', () => {
  it('starts the host, loads lists, and runs a turn end to end', async () => {
    const clock = new FakeClock();
    const client = new HostClient({ transport: 'mock', mockBackend: async () => createMockHostBackend, mockClock: clock, mockRandom: seededRandom() });
    const runtime = createStateRuntime({ client, timers: clock, attentionShell: browserAttentionShell });
    const startup = startHost(client, runtime.startupSink(), runtime.pushRouter);
    runtime.start();
    await startup.done;
    await flush();
    const { store, navigator, lifecycle } = runtime;
    expect(store.getState()).toMatchObject({ hostReady: true, hostMock: true });
    expect(store.getState().sessionListScopes.general.queryStatus).toBe('ready');

    const sessionId = await navigator.createSession({ sessionName: 'End to end' });
    await flush();
    expect(store.getState().sessions.map((s) => s.id)).toContain(sessionId);
    expect((await lifecycle.send({ text: 'ping' })).ok).toBe(true);
    for (let i = 0; i < 200 && clock.pending > 0; i++) {
      clock.advance(50);
      await flush(3);
    }
    const s = store.getState();
    expect(s.runTerminal.kind).toBe('complete');
    expect(s.messages.at(-1)!.text).toContain('You said: ping');
    expect(s.contextTelemetry.capabilitySupported).toBe(true);

    // Reopening the session from the host gives the same transcript.
    await navigator.openSession(sessionId!, { refresh: true });
    await flush();
    expect(store.getState().messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    startup.dispose();
    runtime.dispose();
    await client.dispose();
  });

  it('watches for attention from its start, even while the page has not yet painted', () => {
    const clock = new FakeClock();
    const client = new HostClient({ transport: 'mock', mockBackend: async () => createMockHostBackend, mockClock: clock, mockRandom: seededRandom() });
    // Work put off until after the first paint never runs here: the controller must not wait for it,
    // or it would miss the host's first readiness and the pushes before it.
    const runtime = createStateRuntime({ client, timers: clock, attentionShell: browserAttentionShell, afterFirstPaint: () => {} });
    runtime.start();
    expect(runtime.attention()).not.toBeNull();
    runtime.dispose();
    void client.dispose();
  });
});
