// @vitest-environment node
// The mock host's answers that the composer's send flow and attachment shelf are checked against.
import { describe, expect, it } from 'vitest';
import { makeHarness } from '../mock/harness';

describe('mock host: a run another client holds', () => {
  it('answers the marker with a foreground mismatch naming the other run, which really runs', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const refused = await h.send('session/prompt', { sessionId, input: { text: '__TAVRO_OTHER_CLIENT__ hi' }, foreground: { kind: 'if-idle' } });
    expect(refused).toMatchObject({ success: false, problem: { code: 'foreground-run-mismatch', data: { reason: 'active' } } });
    const theirs = (refused.problem!.data as { actualRun: { runId: string } }).actualRun.runId;
    expect((await h.call<{ run: { runId: string } }>('session/foreground-run', { sessionId })).run.runId).toBe(theirs);
    h.clock.runAll();
    expect(h.pushesOfType('run/terminal').at(-1)?.run).toMatchObject({ runId: theirs, status: 'completed' });
  });

  it('replaces the named run, and refuses a replacement of a run that changed or ended', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const refused = await h.send('session/prompt', { sessionId, input: { text: '__TAVRO_OTHER_CLIENT__' }, foreground: { kind: 'if-idle' } });
    const theirs = (refused.problem!.data as { actualRun: { runId: string } }).actualRun.runId;

    const wrong = await h.send('session/prompt', { sessionId, input: { text: 'mine' }, foreground: { kind: 'replace-run', runId: 'not-it' } });
    expect(wrong).toMatchObject({ success: false, problem: { code: 'foreground-run-mismatch', data: { reason: 'changed', actualRun: { runId: theirs } } } });

    const mine = await h.call<{ runId: string }>('session/prompt', { sessionId, input: { text: 'mine' }, foreground: { kind: 'replace-run', runId: theirs } });
    expect(h.pushesOfType('run/terminal').map((push) => push.run)).toEqual([expect.objectContaining({ runId: theirs, status: 'cancelled' })]);
    h.clock.runAll();
    expect(h.pushesOfType('run/terminal').at(-1)?.run).toMatchObject({ runId: mine.runId, status: 'completed' });

    const late = await h.send('session/prompt', { sessionId, input: { text: 'again' }, foreground: { kind: 'replace-run', runId: mine.runId } });
    expect(late).toMatchObject({ success: false, problem: { code: 'foreground-run-mismatch', data: { reason: 'already-finished' } } });
  });
});

describe('mock host: refused media saves', () => {
  const begin = (name: string) => ({ input: { sessionId: null, mimeType: 'text/plain', source: 'composer', byteSize: 4, name } });

  it('refuses a marked name always, or only the first time', async () => {
    const h = makeHarness();
    for (let i = 0; i < 2; i++) expect(await h.send('media/save-begin', begin('a__TAVRO_SAVE_FAIL__.txt'))).toMatchObject({ success: false });
    expect(await h.send('media/save-begin', begin('b__TAVRO_SAVE_FAIL_ONCE__.txt'))).toMatchObject({ success: false });
    expect(await h.send('media/save-begin', begin('b__TAVRO_SAVE_FAIL_ONCE__.txt'))).toMatchObject({ success: true });
    expect(await h.send('media/save-begin', begin('plain.txt'))).toMatchObject({ success: true });
  });
});
