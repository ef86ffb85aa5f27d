// The host's background processes that still run, as the pill lists them: from the store's job
// list, in whatever shape the host sent ("state" or "status").

export interface RunningJob {
  jobId: string;
  label: string;
}

export function runningJobs(jobs: readonly Record<string, unknown>[]): RunningJob[] {
  const out: RunningJob[] = [];
  for (const job of jobs) {
    if (typeof job.jobId !== 'string' || job.jobId === '') continue;
    const state = typeof job.state === 'string' ? job.state : typeof job.status === 'string' ? job.status : '';
    if (state !== 'running' && state !== 'starting' && state !== 'ready') continue;
    const label = typeof job.label === 'string' && job.label ? job.label : typeof job.command === 'string' && job.command ? job.command : job.jobId;
    out.push({ jobId: job.jobId, label });
  }
  return out;
}
