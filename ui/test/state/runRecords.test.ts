// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { reduce } from '../../src/state/reducer';
import { selectRunStatus } from '../../src/state/selectors';
import { T0, ev, hostRun, openSession, run, streamingRun } from './fixtures';

const withText = () => reduce(streamingRun('r1'), ev({ type: 'message/text_delta', messageId: 'a1', delta: 'partial', runId: 'r1' }));

describe('run records', () => {
  it('the terminal push removes an empty finished reply', () => {
    const s = reduce(streamingRun('r1'), { type: 'run/terminal', run: hostRun({ runId: 'r1', status: 'completed' }), at: T0 });
    expect(s.messages).toEqual([]);
  });

  it('ignores a run/updated whose revision is not above the stored one', () => {
    const s = run(streamingRun('r1'), { type: 'run/updated', run: hostRun({ runId: 'r1', revision: 5, phase: 'working' }), at: T0 });
    expect(reduce(s, { type: 'run/updated', run: hostRun({ runId: 'r1', revision: 3, phase: 'stopping', status: 'cancelling' }), at: T0 })).toBe(s);
    expect(s.activeRunPhase).toBe('working');
  });

  it('ignores an unchanged run/updated without revisions', () => {
    const s = run(streamingRun('r1'), { type: 'run/updated', run: hostRun({ runId: 'r1', phase: 'working' }), at: T0 });
    expect(reduce(s, { type: 'run/updated', run: hostRun({ runId: 'r1', phase: 'working' }), at: T0 + 1 })).toBe(s);
  });

  it('records phase history only when the phase or detail changes', () => {
    const s = run(
      openSession(),
      { type: 'run/updated', run: hostRun({ runId: 'r1', revision: 1, phase: 'accepted', phaseUpdatedAt: new Date(T0).toISOString() }), at: T0 },
      { type: 'run/updated', run: hostRun({ runId: 'r1', revision: 2, phase: 'accepted' }), at: T0 + 1 },
      { type: 'run/updated', run: hostRun({ runId: 'r1', revision: 3, phase: 'waiting-resource', phaseDetail: 'execution-slot' }), at: T0 + 2 },
    );
    expect(s.runRecordsById.r1!.phaseHistory.map((h) => [h.phase, h.detail])).toEqual([
      ['accepted', undefined],
      ['waiting-resource', 'execution-slot'],
    ]);
    expect(s.activeRunId).toBe('r1');
    expect(selectRunStatus(s, { now: T0 + 10 }).label).toBe('Waiting for a run slot');
  });

  it('a run interrupted with code "paused" ends paused and keeps its checkpoint', () => {
    const s = run(withText(), {
      type: 'run/terminal',
      run: hostRun({ runId: 'r1', status: 'interrupted', terminalCode: 'paused', resumeCheckpointId: 'cp-7', revision: 4 }),
      at: T0,
    });
    expect(s.runTerminal).toEqual({ kind: 'paused', at: T0, checkpointId: 'cp-7' });
    expect(s.runRecordsById.r1!.outcome).toBe('paused');
    expect(s.runPhase).toBe('idle');
    expect(s.messages[0]!.status).toBe('done');
  });

  it('a failed run stamps its error on the reply and sets the global error', () => {
    const s = reduce(streamingRun('r1'), { type: 'run/terminal', run: hostRun({ runId: 'r1', status: 'failed', error: ' quota ' }), at: T0 });
    expect(s.messages[0]).toMatchObject({ status: 'error', error: 'quota' });
    expect(s.error).toBe('quota');
    expect(s.runTerminal).toEqual({ kind: 'failed', at: T0, message: 'quota' });
    expect(selectRunStatus(s, { now: T0 }).kind).toBe('failed');
  });

  it('a completed run clears earlier error marks of its messages', () => {
    const s = run(
      withText(),
      ev({ type: 'error', message: 'transient', runId: 'r1' }),
      { type: 'run/terminal', run: hostRun({ runId: 'r1', status: 'completed' }), at: T0 },
    );
    expect(s.messages[0]!.error).toBeUndefined();
    expect(s.runTerminal.kind).toBe('complete');
  });

  it('the terminal run/updated ends the run once; the same run/terminal afterwards only tidies', () => {
    const ended = reduce(streamingRun('r1'), { type: 'run/updated', run: hostRun({ runId: 'r1', status: 'completed', revision: 9 }), at: T0 });
    const again = reduce(ended, { type: 'run/terminal', run: hostRun({ runId: 'r1', status: 'completed', revision: 9 }), at: T0 + 5 });
    expect(again.runTerminal).toEqual(ended.runTerminal);
  });

  it('a non-terminal update of the last ended run does not revive it', () => {
    const ended = reduce(streamingRun('r1'), { type: 'run/terminal', run: hostRun({ runId: 'r1', status: 'completed', revision: 4 }), at: T0 });
    const late = reduce(ended, { type: 'run/updated', run: hostRun({ runId: 'r1', status: 'running', revision: 5 }), at: T0 });
    expect(late.activeRunId).toBeNull();
    expect(late.runPhase).toBe('idle');
  });

  it('a cancelling update makes the store aborting and not streaming', () => {
    const s = reduce(streamingRun('r1'), { type: 'run/updated', run: hostRun({ runId: 'r1', status: 'cancelling', revision: 2 }), at: T0 });
    expect(s.runPhase).toBe('aborting');
    expect(s.streaming).toBe(false);
    expect(selectRunStatus(s, { now: T0 }).label).toBe('Stopping');
  });

  it('updates of another session only move it in and out of the working set, and mark an unseen completion', () => {
    let s = reduce(openSession(), { type: 'run/updated', run: hostRun({ runId: 'x', sessionId: 's2' }), at: T0 });
    expect(s.workingSessionIds).toEqual(['s2']);
    s = reduce(s, { type: 'run/terminal', run: hostRun({ runId: 'x', sessionId: 's2', status: 'completed' }), at: T0 });
    expect(s.workingSessionIds).toEqual([]);
    expect(s.completedAttentionSessionIds).toEqual(['s2']);
    expect(s.runRecordsById.x).toBeUndefined();
  });

  it('run/accepted after the run already ended is not adopted', () => {
    const s = run(
      openSession(),
      { type: 'run/updated', run: hostRun({ runId: 'r1', revision: 1 }), at: T0 },
      { type: 'run/terminal', run: hostRun({ runId: 'r1', status: 'completed', revision: 2 }), at: T0 },
      { type: 'run/accepted', sessionId: 's1', runId: 'r1', at: T0 },
    );
    expect(s.activeRunId).toBeNull();
    expect(s.runPhase).toBe('idle');
  });
});

describe('run status', () => {
  it.each([
    [{ activeRunPhase: 'accepted' }, 'preparing', 'Accepted'],
    [{ activeRunPhase: 'preparing', activeRunPhaseDetail: 'Reading repo' }, 'preparing', 'Describing'],
    [{ activeRunPhase: 'connecting-model' }, 'connecting-model', 'Connecting'],
    [{ activeRunPhase: 'waiting-subagents', activeRunPhaseDetail: 'synthesizing-reports' }, 'waiting-subagents', 'Synthesizing subtasks'],
    [{ runPhase: 'pausing' as const }, 'stopping', 'Pausing'],
    [{ compacting: true }, 'compacting', 'Compacting'],
    [{ runPhase: 'streaming' as const }, 'working', 'Working'],
    [{ runTerminal: { kind: 'stopped' as const, at: 1 } }, 'stopped', 'Stopped'],
    [{}, 'idle', 'Idle'],
  ])('%o → %s', (fields, kind, label) => {
    const s = { ...openSession(), ...fields };
    const status = selectRunStatus(s, { now: T0 });
    expect([status.kind, status.label]).toEqual([kind, label]);
  });

  it('reports a slow provider after 30 s of waiting for the first token', () => {
    const s = { ...openSession(), activeRunPhase: 'waiting-first-token', activeRunPhaseUpdatedAt: T0 };
    expect(selectRunStatus(s, { now: T0 + 31_000 }).summary).toBe('Provider is slow · waited 31s');
    expect(selectRunStatus(s, { now: T0 + 1_000 }).elapsedSince).toBeNull();
  });

  it('counts running jobs in the working summary', () => {
    const s = openSession();
    expect(selectRunStatus(s, { now: T0, runningJobCount: 2 }).summary).toBe('2 processes active');
    expect(selectRunStatus(s, { now: T0, runningJobCount: 1 }).summary).toBe('1 process active');
  });
});
