// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { HostClient } from '../../src/host/client';
import { createMockHostBackend } from '../../src/host/mock/backend';
import { startHost } from '../../src/host/startup';
import { browserAttentionShell } from '../../src/state/attention/shellPort';
import type { HostClientPort } from '../../src/state/hostPort';
import { createStateRuntime } from '../../src/state/runtime';
import { FakeClock, seededRandom } from '../mock/harness';
import { flush } from './lifecycleHarness';

/** The runtime over the simulated host, started as the page starts it, with every request it sends recorded. */
async function startedRuntime(before?: (client: HostClient) => Promise<void>) {
  const clock = new FakeClock();
  const client = new HostClient({ transport: 'mock', mockBackend: async () => createMockHostBackend, mockClock: clock, mockRandom: seededRandom() });
  const sent: { type: string; [field: string]: unknown }[] = [];
  const port: HostClientPort = {
    request: (command, options) => {
      sent.push(command);
      return client.request(command, options);
    },
    subscribe: (listener) => client.subscribe(listener),
    isReady: () => client.isReady(),
    getTransport: () => client.getTransport(),
    supportsCommand: (type) => client.supportsCommand(type),
    supportsForegroundAdmission: () => client.supportsForegroundAdmission(),
    registerSequenceGapHandler: (handler) => client.registerSequenceGapHandler(handler),
    getHostInstanceId: () => client.getHostInstanceId(),
  };
  if (before) {
    await client.connect();
    await before(client);
  }
  const runtime = createStateRuntime({ client: port, timers: clock, attentionShell: browserAttentionShell });
  const startup = startHost(client, runtime.startupSink(), runtime.pushRouter);
  runtime.start();
  await startup.done;
  await flush();
  const advance = async (ms: number) => {
    for (let passed = 0; passed < ms; passed += 50) {
      clock.advance(50);
      await flush(4);
    }
  };
  return { client, runtime, store: runtime.store, sent, advance, dispose: () => (startup.dispose(), runtime.dispose()) };
}

describe('what the host announces reaches the store', () => {
  it('keeps the configuration, configured models, theme and pet read at start, and the job list', async () => {
    const h = await startedRuntime(async (client) => {
      await client.request({ type: 'theme/set-active', themeId: 'tavro-paper' });
    });
    const s = h.store.getState();
    expect(s.activeTheme).toMatchObject({ id: 'tavro-paper' });
    expect(s.activePet).toMatchObject({ petId: 'tavro-default' });
    expect(s.hostConfig).toHaveProperty('permissions');
    expect((s.configuredModels?.data as { providers: unknown[] }).providers.length).toBeGreaterThan(0);
    expect(h.sent.map((c) => c.type)).toContain('job/list');
    h.dispose();
  });

  it('reloads the job list on job pushes, so job output and exits are kept', async () => {
    const h = await startedRuntime();
    const { data } = await h.client.request({ type: 'job/start', input: { command: 'npm run build' } });
    const jobId = (data as { job: { jobId: string } }).job.jobId;
    await h.advance(600);
    const s = h.store.getState();
    expect(s.jobs.map((job) => [job.jobId, job.status])).toEqual([[jobId, 'exited']]);
    expect(s.jobLogs[jobId]).toContain('[npm run build] step 3/3');
    h.dispose();
  });

  it('re-reads settings and models when the host says they changed', async () => {
    const h = await startedRuntime();
    const provider = { id: 'acme', name: 'Acme', models: [{ id: 'acme-1', name: 'Acme One' }] };
    await h.client.request({ type: 'config/set', config: { providers: [provider] } });
    await flush();
    const s = h.store.getState();
    expect(s.hostConfig?.providers).toEqual([provider]);
    expect((s.configuredModels?.data as { providers: { id: string }[] }).providers.map((p) => p.id)).toContain('acme');
    h.dispose();
  });

  it('re-reads agents on an agent inventory change and syncs an agent that became ready', async () => {
    const h = await startedRuntime();
    h.store.dispatch({ type: 'agents/set-all', agents: [] });
    h.runtime.pushRouter({ type: 'marketplace/inventory-updated', changedKinds: ['agent'] });
    await flush();
    expect(h.sent.filter((c) => c.type === 'agents/status').at(-1)).toMatchObject({ refresh: true });
    expect(h.store.getState().externalAgents.map((a) => a.agentId)).toEqual(['zeph']);
    h.runtime.pushRouter({ type: 'agents/status-updated', agent: { agentId: 'orbit', state: 'ready' } });
    await flush();
    expect(h.sent.filter((c) => c.type === 'agents/sessions-sync')).toEqual([{ type: 'agents/sessions-sync', agentId: 'orbit' }]);
    h.dispose();
  });
});
