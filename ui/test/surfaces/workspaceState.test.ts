import { describe, expect, it } from 'vitest';
import { initialWorkspaceState, workspaceReducer, type WorkspaceState } from '../../src/workspace/workspaceState';

const open = (): WorkspaceState =>
  workspaceReducer(initialWorkspaceState, { type: 'session/open', sessionId: 's1', messages: [] });

const event = (sessionId: string, event: Record<string, unknown>) => ({ type: 'push' as const, push: { type: 'event', sessionId, event } });

describe('workspace state', () => {
  it('streams a reply into the active session and closes it on the terminal push', () => {
    let state = open();
    state = workspaceReducer(state, { type: 'run/accepted', runId: 'r1' });
    state = workspaceReducer(state, event('s1', { type: 'message/start', messageId: 'm1', role: 'assistant' }));
    state = workspaceReducer(state, event('s1', { type: 'message/text_delta', messageId: 'm1', delta: 'Hel' }));
    state = workspaceReducer(state, event('s1', { type: 'message/text_delta', messageId: 'm1', delta: 'lo' }));
    expect(state.messages).toEqual([{ id: 'm1', role: 'assistant', text: 'Hello', status: 'streaming' }]);
    state = workspaceReducer(state, { type: 'push', push: { type: 'run/terminal', sessionId: 's1', run: { runId: 'r1' } } });
    expect(state.activeRunId).toBeNull();
    expect(state.messages[0]!.status).toBe('done');
  });

  it('returns the same state for events of other sessions and unknown messages', () => {
    const state = open();
    expect(workspaceReducer(state, event('other', { type: 'message/start', messageId: 'm', role: 'assistant' }))).toBe(state);
    expect(workspaceReducer(state, event('s1', { type: 'message/text_delta', messageId: 'nope', delta: 'x' }))).toBe(state);
  });

  it('does not mark a run active when its answer arrives after its terminal push', () => {
    let state = open();
    state = workspaceReducer(state, { type: 'push', push: { type: 'run/terminal', sessionId: 's1', run: { runId: 'r1' } } });
    state = workspaceReducer(state, { type: 'run/accepted', runId: 'r1' });
    expect(state.activeRunId).toBeNull();
  });
});
