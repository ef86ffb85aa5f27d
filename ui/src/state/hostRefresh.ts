// Re-reads what the host says has changed (jobs, settings and models, agents) into the store. The
// push router calls these as its effects; the start-up sequence and the surfaces call them too.
import { failureText } from '../host/failureText';
import type { Locale } from '../i18n';
import { record, type HostClientPort } from './hostPort';
import type { AppStore } from './store';

export interface HostRefresh {
  reloadJobs(): Promise<void>;
  /** "settings/get" and "models/configured", each into its slice. */
  rereadSettings(): Promise<void>;
  refreshAgents(): Promise<void>;
  syncAgent(agentId: string): Promise<void>;
}

export interface HostRefreshOptions {
  client: HostClientPort;
  store: AppStore;
  locale?: () => Locale;
}

function agentsOf(data: unknown): (Record<string, unknown> & { agentId: string })[] {
  const list = record(data)?.agents;
  if (!Array.isArray(list)) return [];
  return list.filter((entry): entry is Record<string, unknown> & { agentId: string } => typeof record(entry)?.agentId === 'string');
}

export function createHostRefresh({ client, store, locale = () => 'zh-CN' }: HostRefreshOptions): HostRefresh {
  const dispatch = store.dispatch;
  // One read of each kind at a time; a request made meanwhile runs once more afterwards, so the
  // last answer is never older than the last change the host announced.
  const serial = (read: () => Promise<void>) => {
    let running: Promise<void> | null = null;
    let again = false;
    const run = async (): Promise<void> => {
      if (running) {
        again = true;
        return running;
      }
      running = (async () => {
        do {
          again = false;
          await read().catch((error: unknown) => console.warn('[tavro] host refresh failed', error));
        } while (again);
      })();
      try {
        await running;
      } finally {
        running = null;
      }
    };
    return run;
  };

  const reloadJobs = serial(async () => {
    if (!client.supportsCommand('job/list')) return;
    const response = await client.request({ type: 'job/list' });
    if (!response.success) return;
    const jobs = (Array.isArray(record(response.data)?.jobs) ? (record(response.data)!.jobs as unknown[]) : [])
      .map((entry) => record(entry))
      .filter((entry): entry is Record<string, unknown> => typeof entry?.jobId === 'string');
    dispatch({ type: 'job/list', jobIds: jobs.map((job) => job.jobId as string), jobs });
  });

  const rereadSettings = serial(async () => {
    const [settings, models] = await Promise.all([
      client.supportsCommand('settings/get') ? client.request({ type: 'settings/get' }) : Promise.resolve(null),
      client.request({ type: 'models/configured' }),
    ]);
    const config = settings?.success ? record(record(record(settings.data)?.snapshot)?.config) : null;
    if (config) dispatch({ type: 'host/config', config });
    if (models.success) dispatch({ type: 'host/models-configured', data: models.data });
    else dispatch({ type: 'host/models-configured', data: null, error: failureText(models, locale()) ?? models.error ?? '' });
  });

  const refreshAgents = serial(async () => {
    const response = await client.request({ type: 'agents/status', refresh: true });
    if (response.success) dispatch({ type: 'agents/set-all', agents: agentsOf(response.data) });
  });

  const syncAgent = async (agentId: string) => {
    const response = await client.request({ type: 'agents/sessions-sync', agentId });
    if (!response.success) console.warn('[agent-bootstrap] agents/sessions-sync failed', agentId, response.error);
  };

  return { reloadJobs, rereadSettings, refreshAgents, syncAgent };
}
