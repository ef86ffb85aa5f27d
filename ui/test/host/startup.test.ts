import { afterEach, describe, expect, it, vi } from 'vitest';
import { HostClient } from '../../src/host/client';
import { startHost, type StartupSink, type StoreAction } from '../../src/host/startup';
import { FakeShell } from '../helpers/fakeShell';
import { scriptedClient } from '../helpers/scriptedClient';

function sink() {
  const actions: StoreAction[] = [];
  const errors: string[] = [];
  const configs: unknown[] = [];
  const value: StartupSink = {
    dispatch: (action) => actions.push(action),
    keepStatus: () => undefined,
    keepConfig: (config) => configs.push(config),
    showGlobalError: (text) => errors.push(text),
  };
  return { value, actions, errors, configs };
}

afterEach(() => FakeShell.uninstall());

describe('UI start-up sequence', () => {
  it('reads status, bootstraps external agents once, reports readiness and loads the configuration', async () => {
    let syncFailures = 1;
    const { client, sent } = scriptedClient((command) => {
      switch (command.type) {
        case 'host/status':
          return { data: { mode: 'sdk', ready: true, mock: true, capabilities: { contextTelemetryVersion: 1 } } };
        case 'agents/status':
          return {
            data: {
              agents: [
                { agentId: 'zeph', state: 'ready' },
                { agentId: 'ext', state: 'ready' },
                { agentId: 'slow', state: 'installing' },
              ],
            },
          };
        case 'agents/sessions-sync':
          return syncFailures-- > 0 ? { success: false, error: 'busy' } : undefined;
        case 'config/get':
          return { data: { config: { hostMode: 'sdk' } } };
        default:
          return undefined;
      }
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = sink();
    const routed: string[] = [];
    const startup = startHost(client, s.value, (push) => routed.push(push.type));
    await startup.done;

    expect(routed).toContain('host/status');
    expect(s.actions).toContainEqual({ type: 'context-telemetry/capability', supported: true });
    expect(s.actions).toContainEqual({ type: 'agents/set-all', agents: expect.any(Array) });
    expect(s.actions.at(-1)).toEqual({ type: 'host/status', ready: true, mock: true });
    expect(s.configs).toEqual([{ hostMode: 'sdk' }]);
    expect(sent.filter((c) => c.type === 'agents/sessions-sync').map((c) => c.agentId)).toEqual(['ext']);
    expect(warn).toHaveBeenCalledWith('[agent-bootstrap] agents/sessions-sync failed', 'ext', 'busy');
    const order = sent.map((c) => c.type);
    expect(order.indexOf('config/get')).toBeLessThan(order.indexOf('models/configured'));
    startup.dispose();
  });

  it('reports not ready and shows the error when connecting throws, but hides transport-lost texts', async () => {
    const shell = new FakeShell().install();
    shell.on('host_start', () => {
      throw new Error('spawn tavro-host failed: No such file or directory');
    });
    const s = sink();
    await startHost(new HostClient({ transport: 'live', clientPrincipalId: () => 'p' }), s.value, () => undefined).done;
    expect(s.actions).toEqual([{ type: 'host/status', ready: false, mock: false }]);
    expect(s.errors).toEqual(['spawn tavro-host failed: No such file or directory']);

    shell.on('host_start', () => {
      throw new Error('Host connection closed');
    });
    const quiet = sink();
    await startHost(new HostClient({ transport: 'live', clientPrincipalId: () => 'p' }), quiet.value, () => undefined).done;
    expect(quiet.errors).toEqual([]);
  });

  it('reloads the configuration when readiness comes back after a drop', async () => {
    const shell = new FakeShell().install();
    const seen: string[] = [];
    shell.on('host_request', (args) => {
      const { command } = args?.command as { command: { type: string; id: string } };
      seen.push(command.type);
      const data = command.type === 'host/status' ? { ready: true, mode: 'sdk' } : {};
      return { type: 'response', command: command.type, id: command.id, success: true, data };
    });
    const client = new HostClient({ transport: 'live', clientPrincipalId: () => 'p' });
    const s = sink();
    await startHost(client, s.value, () => undefined).done;
    const before = seen.filter((t) => t === 'config/get').length;
    shell.fire('host-status', { state: 'reconnecting', attempt: 1 });
    expect(s.actions.at(-1)).toEqual({ type: 'host/status', ready: false, mock: false });
    shell.fire('host-message', { type: 'host/status', mode: 'sdk', ready: true, mock: false });
    await vi.waitFor(() => expect(seen.filter((t) => t === 'config/get').length).toBe(before + 1));
    expect(s.actions.at(-1)).toEqual({ type: 'host/status', ready: true, mock: false });
  });
});
