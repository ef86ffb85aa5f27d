// Another part of the page (the background-activity pill) asks for one job's log; the jobs view,
// which may not be on screen yet, takes the request when it shows.
let requested: string | null = null;
const listeners = new Set<() => void>();

export function requestJobLog(jobId: string): void {
  requested = jobId;
  for (const listener of listeners) listener();
}

/** The job asked for since the last call, once. */
export function takeJobRequest(): string | null {
  const jobId = requested;
  requested = null;
  return jobId;
}

export function subscribeJobRequests(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
