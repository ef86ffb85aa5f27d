import { useEffect, useState } from 'react';
import type { HostClient } from '../host/client';
import { failureText } from '../host/failureText';
import type { TabKind } from '../surfaces/frame/layout';
import { useSurfaceLocale, useSurfaceText } from '../surfaces/text';
import { useAppSelector, type AppStore } from '../state/store';
import { tabTexts } from './app.i18n';
import { useSaveActions } from '../surfaces/documents/saveActions';
import { lazySurface } from '../surfaces/lazySurface';
import './app.css';

// Tabs that are not on the first screen load with their first showing.
const BrowserPanel = lazySurface(() => import('../surfaces/browser/BrowserPanel'), 'BrowserPanel');
const ReviewPanel = lazySurface(() => import('../surfaces/review/ReviewPanel'), 'ReviewPanel');
const TerminalDock = lazySurface(() => import('../surfaces/terminal/TerminalDock'), 'TerminalDock');
const CanvasPanel = lazySurface(() => import('../surfaces/artifacts/CanvasPanel'), 'CanvasPanel');
// Fetched once the page is idle, so opening the tab for the first time shows it at once.
const FileTree = lazySurface(() => import('../surfaces/files/FileTree'), 'FileTree', { warm: true });
const TasksPanel = lazySurface(() => import('../surfaces/subagents/TasksPanel'), 'TasksPanel', { warm: true });
const CandidatePlans = lazySurface(() => import('../surfaces/subagents/CandidatePlans'), 'CandidatePlans');
const DocumentPreview = lazySurface(() => import('../surfaces/documents/DocumentPreview'), 'DocumentPreview');

export interface RightTabContentProps {
  kind: TabKind;
  tabId: string;
  store: AppStore;
  client: HostClient | null;
  /** Closes this tab. */
  onClose?: () => void;
  /** Opens the project chooser. */
  onOpenWorkspace?: () => void;
  /** Opens a session in the main transcript. */
  onOpenSession?: (sessionId: string) => void;
}

/** What each right panel tab shows, from the store and the host. */
export function RightTabContent({ kind, store, client, onClose, onOpenWorkspace, onOpenSession }: RightTabContentProps) {
  switch (kind) {
    case 'tasks':
      return <TasksTab store={store} client={client} />;
    case 'files':
      return <FilesTab store={store} client={client} onOpenFolder={onOpenWorkspace} />;
    case 'review':
      return <ReviewTab store={store} client={client} onOpenSession={onOpenSession} />;
    case 'terminal':
      return <TerminalTab store={store} client={client} />;
    case 'canvas':
      return <CanvasTab />;
    case 'docPreview':
      return <DocumentPreview store={store} client={client} onBack={onClose} />;
    case 'browser':
      return <BrowserTab store={store} client={client} onClose={onClose} />;
    default:
      return <PendingFeature kind={kind} />;
  }
}

function CanvasTab() {
  const { saveText } = useSaveActions();
  return <CanvasPanel onDownload={(name, mime, text) => void saveText(name, mime, text)} />;
}

type Load<T> = { status: 'loading' } | { status: 'ready'; value: T } | { status: 'failed'; error: string } | { status: 'unsupported' };

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** One host request per change of its inputs; a reply for older inputs is dropped. */
function useHostQuery<T>(client: HostClient | null, command: { type: string; [field: string]: unknown } | null, read: (data: unknown) => T, refresh = 0): Load<T> {
  const locale = useSurfaceLocale();
  const key = command ? `${refresh}\n${JSON.stringify(command)}` : '';
  const supported = !!client && !!command && client.supportsCommand(command.type);
  const [answer, setAnswer] = useState<{ key: string; client: HostClient; load: Load<T> } | null>(null);
  useEffect(() => {
    if (!client || !key || !supported) return;
    const request = JSON.parse(key.slice(key.indexOf('\n') + 1)) as { type: string };
    let live = true;
    void client.request(request).then((response) => {
      if (!live) return;
      const load: Load<T> = response.success ? { status: 'ready', value: read(response.data) } : { status: 'failed', error: failureText(response, locale) ?? response.error ?? '' };
      setAnswer({ key, client, load });
    });
    return () => {
      live = false;
    };
    // `read` is a pure reader of the reply; the request is keyed by its JSON.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client, key, supported, locale]);
  if (client && command && !supported) return { status: 'unsupported' };
  return answer && answer.key === key && answer.client === client ? answer.load : { status: 'loading' };
}

function LoadNote({ load, empty }: { load: Load<unknown>; empty?: string | null }) {
  const t = useSurfaceText(tabTexts);
  if (load.status === 'loading') return <p className="tavro-tab-pending-body">{t('tab.loading')}</p>;
  if (load.status === 'failed')
    return (
      <p className="tavro-tab-error" role="alert">
        {load.error}
      </p>
    );
  if (load.status === 'unsupported') return <p className="tavro-tab-pending-body">{t('tab.unsupported')}</p>;
  return empty ? <p className="tavro-tab-pending-body">{empty}</p> : null;
}

function FilesTab({ store, client, onOpenFolder }: { store: AppStore; client: HostClient | null; onOpenFolder?: () => void }) {
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  // A new project starts a new tree (nothing opened, no preview).
  return <FileTree key={projectPath ?? ''} client={client} projectPath={projectPath} onOpenFolder={onOpenFolder} />;
}

function ReviewTab({ store, client, onOpenSession }: { store: AppStore; client: HostClient | null; onOpenSession?: (sessionId: string) => void }) {
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  return (
    <>
      <CandidatePlans client={client} store={store} />
      <ReviewPanel client={client} projectPath={projectPath} onOpenSession={onOpenSession} />
    </>
  );
}

interface JobRow {
  jobId: string;
  label: string;
  status: string;
}

function readJobs(data: unknown): JobRow[] {
  const jobs = record(data).jobs;
  if (!Array.isArray(jobs)) return [];
  return jobs.flatMap((raw) => {
    const j = record(raw);
    if (typeof j.jobId !== 'string') return [];
    const label = typeof j.label === 'string' && j.label ? j.label : typeof j.command === 'string' ? j.command : j.jobId;
    return [{ jobId: j.jobId, label, status: typeof j.status === 'string' ? j.status : '' }];
  });
}

function TerminalTab({ store, client }: { store: AppStore; client: HostClient | null }) {
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  const projectTrusted = useAppSelector((s) => s.projectTrusted, Object.is, store);
  return (
    <div className="tavro-terminal-tab-content">
      <TerminalDock client={client} projectPath={projectPath} projectTrusted={projectTrusted} />
      <JobsTab store={store} client={client} />
    </div>
  );
}

/** The host's background processes and their logs. */
function JobsTab({ store, client }: { store: AppStore; client: HostClient | null }) {
  const t = useSurfaceText(tabTexts);
  const [refresh, setRefresh] = useState(0);
  // The store keeps the job list (reloaded on every job push) and the logs of those jobs; opening
  // the tab and its refresh button ask the host again and put the answer into the store.
  const jobs = useAppSelector((s) => s.jobs, Object.is, store);
  const logs = useAppSelector((s) => s.jobLogs, Object.is, store);
  const load = useHostQuery(client, { type: 'job/list' }, (data) => data, refresh);
  useEffect(() => {
    if (load.status !== 'ready') return;
    const listed = record(load.value).jobs;
    const jobs = (Array.isArray(listed) ? listed : []).map(record).filter((job) => typeof job.jobId === 'string');
    store.dispatch({ type: 'job/list', jobIds: jobs.map((job) => job.jobId as string), jobs });
  }, [load, store]);
  const rows = readJobs({ jobs });
  return (
    <div className="tavro-jobs-tab" data-testid="jobs-tab">
      <section>
        <div className="tavro-tab-toolbar">
          <h3>{t('jobs.title')}</h3>
          <button type="button" onClick={() => setRefresh((n) => n + 1)}>
            {t('tab.refresh')}
          </button>
        </div>
        {load.status === 'failed' || load.status === 'unsupported' ? (
          <LoadNote load={load} />
        ) : rows.length === 0 ? (
          <p className="tavro-tab-pending-body">{t('jobs.empty')}</p>
        ) : (
          <ul className="tavro-task-batches">
            {rows.map((job) => (
              <li key={job.jobId} data-job-id={job.jobId} data-status={job.status}>
                <span>{job.label}</span>
                <span className="tavro-task-status">{job.status}</span>
                {logs[job.jobId] && <pre className="tavro-host-log-entry">{logs[job.jobId]!.slice(-2000)}</pre>}
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

function BrowserTab({ store, client, onClose }: { store: AppStore; client: HostClient | null; onClose?: () => void }) {
  const hostReady = useAppSelector((s) => s.hostReady, Object.is, store);
  const sessionId = useAppSelector((s) => s.activeSessionId, Object.is, store);
  return <BrowserPanel client={client} hostReady={hostReady} sessionId={sessionId} {...(onClose ? { onClose } : {})} />;
}

/** A tab whose feature is not in this build says so, instead of showing made-up content. */
function PendingFeature({ kind }: { kind: TabKind }) {
  const t = useSurfaceText(tabTexts);
  return (
    <div className="tavro-tab-pending" data-testid="tab-pending" data-tab-kind={kind}>
      <p className="tavro-tab-pending-title">{t(`pending.${kind}` as keyof typeof tabTexts)}</p>
      <p className="tavro-tab-pending-body">{t('pending.body')}</p>
    </div>
  );
}

function TasksTab({ store, client }: { store: AppStore; client: HostClient | null }) {
  const t = useSurfaceText(tabTexts);
  const log = useAppSelector((s) => s.hostLog, Object.is, store);
  return (
    <div className="tavro-tasks-tab" data-testid="tasks-tab">
      <TasksPanel store={store} client={client} />
      <section className="tavro-host-log" data-testid="host-log">
        <h3>{t('tasks.hostLog')}</h3>
        {log.length === 0 && <p className="tavro-tab-pending-body">{t('tasks.hostLogEmpty')}</p>}
        {log.map((entry) => (
          <div key={entry.id} data-level={entry.level} className="tavro-host-log-entry">
            [{entry.level}] {entry.message}
          </div>
        ))}
      </section>
    </div>
  );
}
