// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { HostCommand } from '../../src/host/protocol';
import type { RequestOptions } from '../../src/host/client';
import type { HostClientPort } from '../../src/state/hostPort';
import { createPaneHub, createPaneRuntime } from '../../src/state/paneRuntime';
import { flush, makeLifecycleHarness } from './lifecycleHarness';

describe('pane runtime', () => {
  it('a pane whose session the host no longer has reports it missing instead of an error', async () => {
    const h = await makeLifecycleHarness();
    const hub = createPaneHub();
    const reasons: string[] = [];
    const notices: string[] = [];
    const pane = createPaneRuntime({ client: h.port, main: h.store, hub, sessionId: 'gone-session', notify: (text) => notices.push(text), onUnavailable: (reason) => reasons.push(reason) });
    await flush();
    expect(reasons).toEqual(['missing']);
    expect(notices).toEqual([]);
    pane.dispose();
  });

  it('a pane reports its session missing when the session is deleted while it shows it', async () => {
    const h = await makeLifecycleHarness();
    const hub = createPaneHub();
    h.client.subscribe((push) => hub.route(push));
    const sessionId = await h.openNewSession('Pane session');
    const reasons: string[] = [];
    const pane = createPaneRuntime({ client: h.port, main: h.store, hub, sessionId, onUnavailable: (reason) => reasons.push(reason) });
    await flush();
    expect(pane.store.getState().activeSessionId).toBe(sessionId);
    expect(reasons).toEqual([]);
    const deleted = await h.port.request({ type: 'session/delete', sessionId }, { idempotencyKey: 'delete-pane-session' });
    expect(deleted.success).toBe(true);
    await flush();
    expect(reasons).toEqual(['missing']);
    pane.dispose();
  });

  it('a session of a scope that is neither general nor a project is refused in a pane', async () => {
    const h = await makeLifecycleHarness();
    const sessionId = await h.openNewSession('Odd scope');
    // The host answers a scope this page cannot show in a pane.
    const port: HostClientPort = {
      ...h.port,
      request: (async (command: HostCommand, options?: RequestOptions) => {
        const response = await h.port.request(command, options);
        return command.type === 'session/resume' && response.success ? { ...response, data: { ...(response.data as object), scope: { kind: 'workspace-template' } } } : response;
      }) as HostClientPort['request'],
    };
    const reasons: string[] = [];
    const pane = createPaneRuntime({ client: port, main: h.store, hub: createPaneHub(), sessionId, onUnavailable: (reason) => reasons.push(reason) });
    await flush();
    expect(reasons).toEqual(['invalid-scope']);
    expect(pane.store.getState().messages).toEqual([]);
    pane.dispose();
  });

  it('the primary navigator still reports a missing session as an error', async () => {
    const h = await makeLifecycleHarness();
    await h.navigator.openSession('gone-session');
    await flush();
    expect(h.notices.join('\n')).toMatch(/gone-session|会话/);
  });
});
