// Goal-mode replies: the agent works toward an objective and reports through the goal tools
// (goal_wait, goal_complete, goal_blocked), each of which carries a goal payload when it ends.
import type { MockContext } from './context';
import type { MockMessage, MockRunRecord, MockSession, MockToolCall } from './records';
import { emitRunEvent } from './runs';
import type { ReplyStep } from './subagents';

/** Waits for an outside condition for a moment, then reports the goal reached. */
export const GOAL_MARKER = '__TAVRO_GOAL__';
/** Reports the goal blocked and what it needs from the user. */
export const GOAL_BLOCKED_MARKER = '__TAVRO_GOAL_BLOCKED__';
/** Waits for an outside condition until the run is stopped. */
export const GOAL_HOLD_MARKER = '__TAVRO_GOAL_HOLD__';

const WAIT_MS = 1500;
const HOLD_TICK_MS = 1000;

type GoalPayload = Record<string, unknown> & { phase: 'completed' | 'blocked' | 'waited' };

export function goalReplySteps(ctx: MockContext, session: MockSession, run: MockRunRecord, text: string, assistantOf: () => MockMessage | undefined): ReplyStep[] {
  const start = (toolName: string, summary: string): MockToolCall | undefined => {
    const assistant = assistantOf();
    if (!assistant) return undefined;
    const tool: MockToolCall = { toolCallId: `goal-${ctx.newId()}`, toolName, status: 'running', output: '', runId: run.runId, responseMessageId: assistant.id, presentation: { summary } };
    assistant.tools.push(tool);
    emitRunEvent(ctx, session, run.runId, { type: 'tool/start', toolCallId: tool.toolCallId, toolName, responseMessageId: assistant.id, args: { summary }, presentation: tool.presentation });
    return tool;
  };
  const end = (tool: MockToolCall | undefined, output: string, goal: GoalPayload) => {
    if (!tool || tool.status !== 'running') return;
    tool.status = 'done';
    tool.output = output;
    // The goal payload travels in the presentation beside the fields every tool card reads.
    tool.presentation = { ...tool.presentation, goal } as MockToolCall['presentation'];
    emitRunEvent(ctx, session, run.runId, { type: 'tool/end', toolCallId: tool.toolCallId, toolName: tool.toolName, responseMessageId: tool.responseMessageId, isError: false, result: output, presentation: tool.presentation });
  };
  const call = (toolName: string, summary: string, output: string, goal: GoalPayload): ReplyStep => () => end(start(toolName, summary), output, goal);

  if (text.includes(GOAL_BLOCKED_MARKER)) {
    return [
      call('goal_blocked', 'Blocked on credentials', 'Blocked', {
        phase: 'blocked',
        reason: 'The staging credentials are missing',
        unblockAction: 'Add STAGING_TOKEN to the environment and answer here',
      }),
    ];
  }
  if (text.includes(GOAL_HOLD_MARKER)) {
    let wait: MockToolCall | undefined;
    return [
      () => {
        wait = start('goal_wait', 'Waiting for the deployment to finish');
        return HOLD_TICK_MS;
      },
      // The wait never ends on its own: only stopping the run ends it.
      () => (wait?.status === 'running' ? { repeatAfter: HOLD_TICK_MS } : undefined),
    ];
  }
  if (text.includes(GOAL_MARKER)) {
    let wait: MockToolCall | undefined;
    return [
      () => {
        wait = start('goal_wait', 'Waiting for the test suite');
        return WAIT_MS;
      },
      () => end(wait, 'The test suite finished', { phase: 'waited', reason: 'The test suite finished', durationSeconds: Math.round(WAIT_MS / 1000) }),
      call('goal_complete', 'Goal reached', 'Goal reached', {
        phase: 'completed',
        summary: 'Empty input now parses to an empty document',
        verification: 'npm test\n42 passed, 0 failed',
        artifacts: ['src/parser.ts', 'test/parser.test.ts'],
      }),
    ];
  }
  return [];
}
