// When stopping subagent runs asks first, and what it says. Apart from the task model so the stop
// provider, mounted with every conversation, brings none of the model's code into the start-up.
import type { ExecutionStatus, TaskView } from './subagentModel';

const ACTIVE = new Set<ExecutionStatus>(['queued', 'starting', 'running']);

export const isActiveStatus = (status: ExecutionStatus) => ACTIVE.has(status);

/** Changes of the task wait to be integrated (or conflict). */
export const awaitsIntegration = (task: TaskView) => task.integrationStatus === 'pending' || task.integrationStatus === 'conflict' || task.status === 'needs-integration';

/** A stop asks first when changes await integration or when it ends more than one running task. */
export function stopNeedsConfirmation(tasks: readonly TaskView[]): boolean {
  if (tasks.some(awaitsIntegration)) return true;
  return tasks.filter((task) => isActiveStatus(task.status)).length > 1;
}

/** The confirmation text of a stop: changes awaiting integration first, else the running siblings. */
export function stopConfirmation(tasks: readonly TaskView[]): { kind: 'integration' } | { kind: 'siblings'; n: number } {
  if (tasks.some(awaitsIntegration)) return { kind: 'integration' };
  return { kind: 'siblings', n: tasks.filter((task) => isActiveStatus(task.status)).length };
}
