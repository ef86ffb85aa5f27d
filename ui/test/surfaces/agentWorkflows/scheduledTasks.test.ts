import { describe, expect, it } from 'vitest';
import { checkTask, readTasks } from '../../../src/surfaces/agentWorkflows/scheduledTasks';

describe('scheduled tasks', () => {
  it.each([
    ['0 9 * * 1-5', 'standup notes', { ok: true, job: { schedule: '0 9 * * 1-5', prompt: 'standup notes', enabled: true } }],
    ['  */15   *  * * * ', ' check CI ', { ok: true, job: { schedule: '*/15 * * * *', prompt: 'check CI', enabled: true } }],
    ['0 9 * *', 'x', { ok: false, problem: 'schedule' }],
    ['0 9 * * * *', 'x', { ok: false, problem: 'schedule' }],
    ['every morning', 'x', { ok: false, problem: 'schedule' }],
    ['0 9 * * *', '   ', { ok: false, problem: 'prompt' }],
  ])('%j with %j', (schedule, prompt, expected) => {
    expect(checkTask(schedule, prompt)).toEqual(expected);
  });

  it('lists jobs that have an id', () => {
    expect(readTasks({ jobs: [{ id: 'a', schedule: '0 9 * * *', prompt: 'p', enabled: false, lastRunAt: '2027-01-04T09:00:00Z' }, { schedule: 'x' }, null] })).toEqual([
      { id: 'a', schedule: '0 9 * * *', prompt: 'p', enabled: false, lastRunAt: '2027-01-04T09:00:00Z' },
    ]);
  });
});
