// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { HostPush } from '../../src/host/protocol';
import { createPushRouter } from '../../src/state/pushRouter';
import { createAppStore } from '../../src/state/store';
import { T0, openSession } from './fixtures';

function routed(pushes: HostPush[], effects: Parameters<typeof createPushRouter>[1] = {}) {
  const store = createAppStore(openSession('s1'));
  const route = createPushRouter(store, { now: () => T0, ...effects });
  for (const push of pushes) route(push);
  return store.getState();
}

describe('push router', () => {
  it('splits a hydration into one list per scope, general first, without placeholders', () => {
    const s = routed([
      {
        type: 'hydration',
        snapshot: {
          sessions: [
            { id: 'p1', name: 'In project', scope: { kind: 'project', projectPath: '/w/app' } },
            { id: 'g1', name: 'General one' },
            { id: 'g2', name: 'New chat' },
          ],
        },
      },
    ]);
    expect(s.generalSessions.map((e) => e.id)).toEqual(['g1']);
    expect(s.projectSessionsByPath['/w/app']!.map((e) => e.id)).toEqual(['p1']);
    expect(s.sessionListScopes.projects['/w/app']).toMatchObject({ totalCount: 1, truncated: false, queryStatus: 'ready' });
  });

  it('index updates: "deleted" removes and clears the active session, "unarchived" restores', () => {
    const store = createAppStore(openSession('s1'));
    const route = createPushRouter(store, { now: () => T0 });
    route({ type: 'session/index-updated', op: 'created', session: { id: 's1', name: 'One', scope: 'general' } });
    route({ type: 'session/index-updated', op: 'deleted', sessionId: 's1' });
    expect(store.getState().activeSessionId).toBeNull();
    expect(store.getState().sessions).toEqual([]);
    route({ type: 'session/index-updated', op: 'updated', session: { id: 's1', name: 'One again' } });
    expect(store.getState().sessions).toEqual([]);
    route({ type: 'session/index-updated', op: 'unarchived', session: { id: 's1', name: 'One again', archived: true } });
    expect(store.getState().sessions.map((e) => [e.id, e.isArchived])).toEqual([['s1', undefined]]);
  });

  it('a name update stamps the entry as updated now', () => {
    const s = routed([
      { type: 'session/index-updated', op: 'created', session: { id: 's9', name: 'new session' } },
      { type: 'session/name-updated', sessionId: 's9', name: 'Refactor the lexer' },
    ]);
    expect(s.sessions.map((e) => [e.id, e.name, e.updatedAt])).toEqual([['s9', 'Refactor the lexer', new Date(T0).toISOString()]]);
  });

  it('a terminal run closes the open extension question of its session', () => {
    const s = routed([
      { type: 'extension/ui_request', sessionId: 's1', requestId: 'q1', kind: 'input', title: 'Name?' },
      { type: 'run/terminal', run: { runId: 'r1', sessionId: 's1', status: 'completed' } },
    ]);
    expect(s.extensionDialog).toBeNull();
  });

  it.each([
    [{ command: 'session/list', error: 'boom' }, 'boom'],
    [{ command: 'config/get', error: 'boom' }, null],
    [{ command: 'x', error: 'Remote command is not enabled yet: x' }, null],
    [{ command: 'settings/get', error: 'Remote command payload was rejected: settings/apply' }, null],
    [{ command: 'session/prompt', error: 'Host transport closed' }, 'Host: Connecting…'],
  ])('a failed response %o becomes the global error %s', (fields, expected) => {
    const s = routed([{ type: 'response', success: false, ...fields }], { locale: () => 'en' });
    expect(s.error).toBe(expected);
  });

  it('announces an extension deployment rollback once, with its error', () => {
    const push = { type: 'extension/deployment-updated', deploymentId: 'd1', phase: 'restart-required', error: 'pending reload' };
    const store = createAppStore(openSession('s1'));
    const route = createPushRouter(store);
    route(push);
    expect(store.getState().error).toBe('Extension deployment needs a session restart to finish applying (pending reload)');
    store.dispatch({ type: 'error/clear' });
    route(push);
    expect(store.getState().error).toBeNull();
  });

  it('keeps job logs only for listed jobs, capped with a truncation line', () => {
    const store = createAppStore(openSession('s1'));
    const route = createPushRouter(store);
    route({ type: 'job/log', jobId: 'unknown', text: 'x' });
    expect(store.getState().jobLogs).toEqual({});
    store.dispatch({ type: 'job/list', jobIds: ['j1'] });
    route({ type: 'job/log', jobId: 'j1', text: 'a'.repeat(400_000) });
    route({ type: 'job/log', jobId: 'j1', text: 'b'.repeat(200_000) });
    const log = store.getState().jobLogs.j1!;
    expect(log.length).toBe(512_000);
    expect(log.startsWith('[earlier job output truncated]\n')).toBe(true);
    expect(log.endsWith('b')).toBe(true);
  });

  it('appends terminal output with an exit line', () => {
    const s = routed([
      { type: 'pty/output', data: 'ls\n' },
      { type: 'pty/exit', exitCode: 2 },
      { type: 'pty/exit' },
    ]);
    expect(s.hostTerminalOutput.chunks).toEqual(['ls\n', '[Shell exited with code 2]\n', '[Shell exited]\n']);
  });
});
