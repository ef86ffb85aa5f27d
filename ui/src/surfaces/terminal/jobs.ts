// The host's background processes as the jobs strip shows them: a label, a status dot and, once a
// server is ready, the port it listens on.
import { JOB_LOG_CHARS, JOB_LOG_TRUNCATED } from '../../state/hostState';

export interface TerminalJob {
  jobId: string;
  kind: string;
  label: string;
  command: string;
  argv: string[];
  status: string;
}

/** Statuses that get a dot; finished jobs (whatever the host calls them) have none. */
const LIVE_STATUSES = new Set(['starting', 'running', 'ready', 'stopping']);

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function baseName(path: string): string {
  const parts = path.trim().split(/\s+/)[0]?.split(/[\\/]/) ?? [];
  return parts.filter(Boolean).pop() ?? '';
}

/** The job list of the store, in whatever shape the host sent it ("status", or an older "state"). */
export function readJobs(jobs: readonly Record<string, unknown>[]): TerminalJob[] {
  return jobs.flatMap((raw) => {
    const jobId = str(raw.jobId);
    if (!jobId) return [];
    const argv = Array.isArray(raw.argv) ? raw.argv.filter((arg): arg is string => typeof arg === 'string') : [];
    const command = str(raw.command);
    const kind = str(raw.kind);
    const label = str(raw.label) || baseName(argv[0] ?? '') || baseName(command) || kind || jobId;
    return [{ jobId, kind, label, command, argv, status: str(raw.status) || str(raw.state) }];
  });
}

export function isLive(job: TerminalJob): boolean {
  return LIVE_STATUSES.has(job.status);
}

/** The dot's class, or null for a finished job. */
export function statusClass(job: TerminalJob): string | null {
  return isLive(job) ? `is-${job.status}` : null;
}

function portOf(text: string | undefined): number | null {
  if (!text || !/^\d{2,5}$/.test(text)) return null;
  const port = Number(text);
  return port >= 1024 && port <= 65535 ? port : null;
}

function portInArgs(args: readonly string[]): number | null {
  for (let i = 0; i < args.length; i++) {
    const arg = args[i]!;
    const joined = /^(?:--port|-p)=(.*)$/.exec(arg);
    const found = joined ? portOf(joined[1]) : arg === '--port' || arg === '-p' ? portOf(args[i + 1]) : arg.startsWith(':') ? portOf(arg.slice(1)) : null;
    if (found !== null) return found;
  }
  return null;
}

/** The first port named by the job's arguments, else by its label's words. */
export function jobPort(job: TerminalJob): number | null {
  return portInArgs(job.argv) ?? portInArgs(job.label.split(/\s+/));
}

/** A log that grew past its bound keeps its newest text behind one line saying so. */
export function capJobLog(text: string): string {
  if (text.length <= JOB_LOG_CHARS) return text;
  return JOB_LOG_TRUNCATED + text.slice(text.length - JOB_LOG_CHARS);
}
