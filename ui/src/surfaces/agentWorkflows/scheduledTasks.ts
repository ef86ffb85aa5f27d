// Scheduled tasks of a "cron/list" reply, and the check a new task passes before it is sent: a
// five-field schedule (minute, hour, day of month, month, day of week) and a prompt.

export interface ScheduledTask {
  id: string;
  schedule: string;
  prompt: string;
  enabled: boolean;
  lastRunAt: string | null;
}

export function readTasks(data: unknown): ScheduledTask[] {
  const list = typeof data === 'object' && data !== null ? (data as { jobs?: unknown }).jobs : undefined;
  if (!Array.isArray(list)) return [];
  return list.flatMap((item) => {
    if (typeof item !== 'object' || item === null) return [];
    const record = item as Record<string, unknown>;
    const id = typeof record.id === 'string' ? record.id : typeof record.jobId === 'string' ? record.jobId : '';
    if (!id) return [];
    return [
      {
        id,
        schedule: typeof record.schedule === 'string' ? record.schedule : '',
        prompt: typeof record.prompt === 'string' ? record.prompt : '',
        enabled: record.enabled !== false,
        lastRunAt: typeof record.lastRunAt === 'string' ? record.lastRunAt : null,
      },
    ];
  });
}

export type TaskCheck = { ok: true; job: { schedule: string; prompt: string; enabled: true } } | { ok: false; problem: 'schedule' | 'prompt' };

export function checkTask(schedule: string, prompt: string): TaskCheck {
  const fields = schedule.trim().split(/\s+/).filter(Boolean);
  if (fields.length !== 5) return { ok: false, problem: 'schedule' };
  if (prompt.trim() === '') return { ok: false, problem: 'prompt' };
  return { ok: true, job: { schedule: fields.join(' '), prompt: prompt.trim(), enabled: true } };
}
