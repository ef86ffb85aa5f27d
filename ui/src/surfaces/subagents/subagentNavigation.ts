// Where the subagent views send the user: a child's full session, or the tasks tab when a task
// has no card on screen. The assembly registers both; until then the controls do nothing.

export interface SubagentNavigation {
  openSession(sessionId: string): void;
  openTasks(): void;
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
