// The shell runs each command on its own worker, so a `host_stop` and a `host_start` sent close
// together may reach the host bridge in either order. A page can hold two live clients for a moment
// (the old one being disposed while its successor connects); this queue makes the shell see their
// start and stop calls in the order the page made them.

let tail: Promise<unknown> = Promise.resolve();

/** Runs `step` once every start or stop queued before it has settled. */
export function inHostProcessOrder<T>(step: () => Promise<T>): Promise<T> {
  const run = tail.then(step);
  tail = run.catch(() => undefined);
  return run;
}
