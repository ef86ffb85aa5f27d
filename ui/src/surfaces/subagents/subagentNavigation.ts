// Where the subagent views send the user: a child's full session, the tasks tab when a task has
// no card on screen, or the terminal tab for a background process and its log. The assembly registers both; until then the controls do nothing.

export interface SubagentNavigation {
  openSession(sessionId: string): void;
  openTasks(): void;
  /** The terminal tab, with that background process's log open when one is named. */
  openJobs(jobId?: string): void;
}

let navigation: SubagentNavigation | null = null;

export function setSubagentNavigation(next: SubagentNavigation | null): void {
  navigation = next;
}

export function openChildSession(sessionId: string): void {
  navigation?.openSession(sessionId);
}

export function openTasksPanel(): void {
  navigation?.openTasks();
}

export function openJobsPanel(jobId?: string): void {
  navigation?.openJobs(jobId);
}
