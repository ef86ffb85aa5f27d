import { isTransportLostError } from './failureText';
import { errorText } from './errorText';
import type { HostClient } from './client';
import type { HostPush, HostResponse, HostStatusData } from './protocol';
import { isHostRefusal } from './remote/refusal';

export interface StoreAction {
  type: string;
  [field: string]: unknown;
}

/** Where the start-up sequence puts what it learns; the store supplies these. */
export interface StartupSink {
  dispatch(action: StoreAction): void;
  keepStatus(status: HostStatusData | null): void;
  keepConfig(config: unknown): void;
  /** The answer of "models/configured", kept whether or not it succeeded. */
  keepModels?(response: HostResponse): void;
  applyTheme?(theme: unknown): void;
  keepActivePet?(pet: unknown): void;
  showGlobalError(text: string): void;
}

/** The agent every host has built in; the others are external backends whose sessions are synced. */
export const BUILT_IN_AGENT_ID = 'zeph';
export const BUILT_IN_THEME_ID = 'tavro-inkstone';

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** Readiness as the store sees it: the remote flag, or the last status answer being exactly ready. */
export function computeHostReadiness(client: HostClient, lastStatus: HostResponse | null): boolean {
  if (client.getTransport() === 'remote') return client.isReady();
  return !!lastStatus?.success && record(lastStatus.data)?.ready === true;
}

export interface HostStartup {
  /** Resolves when the first pass of the sequence is over (it never rejects). */
  done: Promise<void>;
  dispose(): void;
}

/**
 * Runs the sequence every newly installed client goes through: subscribe the push router, connect,
 * read the status, bootstrap agents, report readiness and load the configuration; later
 * not-ready → ready transitions reload the configuration.
 */
export function startHost(client: HostClient, sink: StartupSink, pushRouter: (push: HostPush) => void): HostStartup {
  let disposed = false;
  let lastStatus: HostResponse | null = null;
  let ready = false;
  const syncedAgents = new Set<string>();

  const loadConfiguration = async () => {
    const readModels = async () => {
      const models = await client.request({ type: 'models/configured' });
      if (!disposed) sink.keepModels?.(models);
    };
    if (client.getTransport() === 'remote') {
      await readModels();
      if (client.supportsCommand('settings/get')) {
        const settings = await client.request({ type: 'settings/get' });
        if (!disposed && settings.success) sink.keepConfig(record(record(settings.data)?.snapshot)?.config);
      }
    } else {
      const config = await client.request({ type: 'config/get' });
      if (!disposed && config.success) sink.keepConfig(record(config.data)?.config);
      await readModels();
    }
  };

  const syncAgents = async (agents: unknown[]) => {
    for (const agent of agents) {
      const entry = record(agent);
      const agentId = typeof entry?.agentId === 'string' ? entry.agentId : '';
      if (!agentId || agentId === BUILT_IN_AGENT_ID || entry?.state !== 'ready' || syncedAgents.has(agentId)) continue;
      syncedAgents.add(agentId);
      const synced = await client.request({ type: 'agents/sessions-sync', agentId });
      if (!synced.success) {
        syncedAgents.delete(agentId);
        console.warn('[agent-bootstrap] agents/sessions-sync failed', agentId, synced.error);
      }
    }
  };

  const unsubscribe = client.subscribe((push) => {
    pushRouter(push);
    // A remote host that refuses this client after it was attached is as final as a refusal at
    // start: the person has to choose again.
    if (push.type === 'host/log' && push.level === 'error' && client.getTransport() === 'remote' && typeof push.message === 'string' && isHostRefusal(push.message)) {
      sink.showGlobalError(push.message);
      return;
    }
    if (push.type !== 'host/status' && push.type !== 'snapshot') return;
    // The live transport emits a single status message before adopting it, so the push itself
    // (not the client's flag) carries the new readiness here.
    const status = push.type === 'snapshot' ? (record(push.status) ?? {}) : push;
    const wasReady = ready;
    ready = client.getTransport() === 'remote' ? client.isReady() : status.ready === true;
    sink.dispatch({ type: 'host/status', ready, mock: status.mock === true });
    if (!wasReady && ready && lastStatus) void loadConfiguration().catch(() => {});
  });

  const run = async () => {
    try {
      await client.connect();
      lastStatus = await client.request({ type: 'host/status' });
      ready = computeHostReadiness(client, lastStatus);
      const data = record(lastStatus.data) as HostStatusData | null;
      if (lastStatus.success && data) {
        sink.keepStatus(data);
        sink.dispatch({
          type: 'context-telemetry/capability',
          supported: record(data.capabilities)?.contextTelemetryVersion === 1,
        });
        const agents = await client.request({ type: 'agents/status', refresh: true });
        const list = Array.isArray(record(agents.data)?.agents) ? (record(agents.data)!.agents as unknown[]) : [];
        if (agents.success) {
          sink.dispatch({ type: 'agents/set-all', agents: list });
          await syncAgents(list);
        }
      }
      if (disposed) return;
      sink.dispatch({ type: 'host/status', ready, mock: lastStatus.success && data?.mock === true });
      await loadConfiguration().catch(() => {});
      if (client.supportsCommand('theme/get-active')) {
        const theme = await client.request({ type: 'theme/get-active' });
        const themeData = record(theme.data);
        const themeId = themeData?.themeId ?? record(themeData?.theme)?.id;
        if (theme.success && themeId !== BUILT_IN_THEME_ID) sink.applyTheme?.(themeData?.theme ?? themeData);
      }
      if (client.supportsCommand('pet/get-active')) {
        const pet = await client.request({ type: 'pet/get-active' });
        if (pet.success) sink.keepActivePet?.(record(pet.data)?.pet);
      }
    } catch (error) {
      if (disposed) return;
      ready = computeHostReadiness(client, lastStatus);
      sink.dispatch({ type: 'host/status', ready, mock: false });
      const text = errorText(error);
      if (!isTransportLostError(text)) sink.showGlobalError(text);
    }
  };

  return {
    done: run(),
    dispose() {
      disposed = true;
      unsubscribe();
    },
  };
}
