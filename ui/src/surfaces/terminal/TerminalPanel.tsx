// The terminal tab of the right panel: the dock and, beside it, the host's background processes. A
// strip switches between the terminals ("zsh") and one job's log.
import { Square } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import type { HostClient } from '../../host/client';
import { failureText } from '../../host/failureText';
import { useAppSelector, type AppStore } from '../../state/store';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { JobLogFollower } from './jobLog';
import { subscribeJobRequests, takeJobRequest } from './jobRequests';
import { isLive, jobPort, readJobs, statusClass, type TerminalJob } from './jobs';
import { terminalTexts } from './terminal.i18n';
import { TerminalDock } from './TerminalDock';
import './terminal.css';

export interface TerminalPanelProps {
  store: AppStore;
  client: HostClient | null;
}

export function TerminalPanel({ store, client }: TerminalPanelProps) {
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  const projectTrusted = useAppSelector((s) => s.projectTrusted, Object.is, store);
  const dock = <TerminalDock client={client} projectPath={projectPath} projectTrusted={projectTrusted} />;
  return client && client.supportsCommand('job/list') ? (
    <JobsView store={store} client={client}>
      {dock}
    </JobsView>
  ) : (
    <div className="tavro-terminal-tab-content">{dock}</div>
  );
}

/** Asks the host for its jobs and puts the answer where every job push also puts it: the store. */
async function loadJobs(client: HostClient, store: AppStore): Promise<void> {
  const response = await client.request({ type: 'job/list' });
  if (!response.success) return;
  const listed = (response.data as { jobs?: unknown } | undefined)?.jobs;
  const jobs = (Array.isArray(listed) ? listed : []).filter((job): job is Record<string, unknown> => typeof job?.jobId === 'string');
  store.dispatch({ type: 'job/list', jobIds: jobs.map((job) => job.jobId as string), jobs });
}

const followers = new WeakMap<HostClient, JobLogFollower>();

/** One follower per host connection; it lives as long as the connection. */
function followerFor(client: HostClient): JobLogFollower {
  let follower = followers.get(client);
  if (!follower) {
    follower = new JobLogFollower(client);
    followers.set(client, follower);
  }
  return follower;
}

function JobsView({ store, client, children }: { store: AppStore; client: HostClient; children: ReactNode }) {
  const t = useSurfaceText(terminalTexts);
  const records = useAppSelector((s) => s.jobs, Object.is, store);
  const jobs = readJobs(records);
  const follower = followerFor(client);
  const log = useSyncExternalStore(follower.subscribe, follower.getSnapshot);
  // The open job, with what was known of it when chosen, for a job that has left the host's list.
  const [choice, setChoice] = useState<{ jobId: string; job: TerminalJob | null } | null>(null);
  const selected = choice?.jobId ?? null;

  useEffect(() => {
    void loadJobs(client, store);
  }, [client, store]);

  useEffect(() => {
    const take = () => {
      const jobId = takeJobRequest();
      if (jobId) setChoice({ jobId, job: null });
    };
    take();
    return subscribeJobRequests(take);
  }, []);

  useEffect(() => {
    if (selected) follower.open(selected);
    else follower.close();
  }, [follower, selected]);

  const open = choice ? (jobs.find((job) => job.jobId === choice.jobId) ?? choice.job) : null;
  const strip = jobs.length > 0 || selected !== null;
  const chips = open && !jobs.some((job) => job.jobId === open.jobId) ? [...jobs, open] : jobs;

  return (
    <div className="tavro-terminal-tab-content">
      {strip && (
        <div className="tavro-job-switcher" data-testid="terminal-job-switcher" role="tablist" aria-label={t('jobs.switcher')}>
          <button type="button" role="tab" aria-selected={selected === null} className={`tavro-job-chip${selected === null ? ' is-active' : ''}`} onClick={() => setChoice(null)}>
            zsh
          </button>
          {chips.map((job) => (
            <JobChip key={job.jobId} job={job} active={job.jobId === selected} onSelect={() => setChoice({ jobId: job.jobId, job })} />
          ))}
        </div>
      )}
      <div className="tavro-terminal-tab-dock" hidden={selected !== null}>
        {children}
      </div>
      {selected !== null && <JobLogPane key={selected} store={store} client={client} follower={follower} job={open} jobId={selected} log={log.jobId === selected ? log : null} />}
    </div>
  );
}

function JobChip({ job, active, onSelect }: { job: TerminalJob; active: boolean; onSelect(): void }) {
  const t = useSurfaceText(terminalTexts);
  const dot = statusClass(job);
  const port = job.status === 'ready' ? jobPort(job) : null;
  return (
    <button type="button" role="tab" aria-selected={active} className={`tavro-job-chip${active ? ' is-active' : ''}`} data-job-id={job.jobId} data-status={job.status} title={job.command || job.label} onClick={onSelect}>
      {dot && <span className={`tavro-job-dot ${dot}`} role="img" aria-label={t(`jobs.status.${job.status as 'starting' | 'running' | 'ready' | 'stopping'}`)} />}
      <span className="tavro-job-name">
        <span className="tavro-job-label">{job.label}</span>
        {port !== null && <span className="tavro-job-port">:{port}</span>}
      </span>
    </button>
  );
}

interface JobLogPaneProps {
  store: AppStore;
  client: HostClient;
  follower: JobLogFollower;
  job: TerminalJob | null;
  jobId: string;
  log: ReturnType<JobLogFollower['getSnapshot']> | null;
}

function JobLogPane({ store, client, follower, job, jobId, log }: JobLogPaneProps) {
  const t = useSurfaceText(terminalTexts);
  const locale = useSurfaceLocale();
  const [stopping, setStopping] = useState(false);
  const [stopError, setStopError] = useState<string | null>(null);
  const body = useRef<HTMLPreElement>(null);
  const text = log?.text ?? '';
  useLayoutEffect(() => {
    const el = body.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [text]);
  const stop = async () => {
    setStopping(true);
    setStopError(null);
    try {
      const response = await client.request({ type: 'job/stop', jobId });
      if (!response.success) {
        setStopError(failureText(response, locale) ?? response.error ?? t('jobs.stopFailed'));
        return;
      }
      await Promise.all([loadJobs(client, store), follower.reload()]);
    } finally {
      setStopping(false);
    }
  };
  const canStop = client.supportsCommand('job/stop') && !!job && isLive(job) && job.status !== 'stopping';
  const failure = log?.failure ? (failureText(log.failure, locale) ?? log.failure.error ?? '') : null;
  return (
    <section className="tavro-job-pane" data-testid="terminal-job-log" data-job-id={jobId}>
      <header>
        <h3 title={job?.command || undefined}>{job?.label ?? jobId}</h3>
        {job && <span className="tavro-job-status">{t(isLive(job) ? `jobs.status.${job.status as 'starting' | 'running' | 'ready' | 'stopping'}` : 'jobs.status.finished')}</span>}
        <button type="button" className="tavro-job-stop" disabled={!canStop || stopping} onClick={() => void stop()}>
          <Square size={11} aria-hidden />
          {stopping || job?.status === 'stopping' ? t('jobs.stopping') : t('jobs.stop')}
        </button>
      </header>
      {(failure || stopError) && (
        <p className="tavro-terminal-error" role="alert">
          {stopError ?? failure}
        </p>
      )}
      {log?.loading && text === '' ? (
        <p className="tavro-terminal-notice">{t('jobs.loading')}</p>
      ) : text === '' ? (
        <p className="tavro-terminal-notice is-muted">{t('jobs.noOutput')}</p>
      ) : (
        <pre ref={body} className="tavro-job-log">
          {text}
        </pre>
      )}
    </section>
  );
}
