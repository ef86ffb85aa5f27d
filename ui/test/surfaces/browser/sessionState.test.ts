import { describe, expect, it } from 'vitest';
import { applyConsolePush, applyStatePush, CONSOLE_LIMIT, INITIAL_SESSION, interactionEnabled, nextAddressInput, runtimeBanner, type BrowserSessionState } from '../../../src/surfaces/browser/sessionState';

const ready: BrowserSessionState = { ...INITIAL_SESSION, lifecycle: 'ready', mirror: 'streaming', generation: 1, pageId: 'p1', documentRevision: 3, committedUrl: 'https://a.test/' };

describe('state pushes', () => {
  it('keeps missing fields and tells a new page by generation or page id', () => {
    const withMarks = { ...ready, highlight: { x: 1, y: 2, width: 3, height: 4 }, pickPending: true, tabs: [{ pageId: 'p1', title: 'A', url: 'https://a.test/', active: true }], pendingDialog: { type: 'alert', message: 'hi' } };
    const same = applyStatePush(withMarks, { title: 'Hello' });
    expect(same.newPage).toBe(false);
    expect(same.state).toMatchObject({ title: 'Hello', committedUrl: 'https://a.test/', highlight: withMarks.highlight, pendingDialog: withMarks.pendingDialog });

    for (const push of [{ pageId: 'p2' }, { generation: 2 }]) {
      const next = applyStatePush(withMarks, push);
      expect(next.newPage).toBe(true);
      expect(next.state).toMatchObject({ highlight: null, pickPending: false, tabs: [], pendingDialog: null });
    }
    const carried = applyStatePush(withMarks, { pageId: 'p2', tabs: [{ pageId: 'p2', title: 'B', url: 'u', active: true }] });
    expect(carried.state.tabs).toEqual([{ pageId: 'p2', title: 'B', url: 'u', active: true }]);
    // The first page seen is not a change of page.
    expect(applyStatePush(INITIAL_SESSION, { generation: 1, pageId: 'p1' }).newPage).toBe(false);
  });

  it('clears a mirror error only when the session is ready and streaming', () => {
    const failed = { ...INITIAL_SESSION, mirrorError: 'Could not start the browser mirror.' };
    expect(applyStatePush(failed, { lifecycle: 'ready', mirror: 'off' }).state.mirrorError).not.toBeNull();
    expect(applyStatePush(failed, { lifecycle: 'ready', mirror: 'streaming' }).state.mirrorError).toBeNull();
  });

  it('keeps the last 100 console lines', () => {
    let state = INITIAL_SESSION;
    for (let i = 0; i < CONSOLE_LIMIT + 5; i++) state = applyConsolePush(state, { level: 'log', text: `line ${i}`, ts: i });
    expect(state.consoleLines).toHaveLength(CONSOLE_LIMIT);
    expect(state.consoleLines[0]?.text).toBe('line 5');
  });

  it.each([
    ['', false, 'https://a.test/', 'https://b.test/', 'https://b.test/'],
    ['https://a.test/', true, 'https://a.test/', 'https://b.test/', 'https://b.test/'],
    ['https://typ', true, 'https://a.test/', 'https://b.test/', 'https://typ'],
    ['https://submitted.test', false, 'https://a.test/', 'https://submitted.test/', 'https://submitted.test/'],
  ])('address %j (typed %s) with %j → %j becomes %j', (input, typed, previous, next, expected) => {
    expect(nextAddressInput(input, typed, previous, next)).toBe(expected);
  });
});

describe('runtime banner and interaction', () => {
  it.each([
    [{ lifecycle: 'ready', mirror: 'streaming' }, true, null],
    [{ lifecycle: null, mirror: null }, true, null],
    [{ lifecycle: 'starting', mirror: 'off' }, false, { key: 'banner.starting' }],
    [{ lifecycle: 'installing' }, false, { key: 'banner.installing' }],
    [{ lifecycle: 'recovering' }, false, { key: 'banner.recovering' }],
    [{ lifecycle: 'failed' }, false, { key: 'banner.failed' }],
    [{ lifecycle: 'disposed', mirrorError: 'boom' }, false, { error: 'boom' }],
    [{ lifecycle: 'ready', mirror: 'degraded' }, false, { key: 'banner.degraded' }],
    [{ lifecycle: 'ready', mirror: 'off', mirrorError: 'no mirror' }, false, { error: 'no mirror' }],
    [{ lifecycle: 'ready', mirror: 'streaming', mirrorError: 'stale' }, true, { error: 'stale' }],
  ] as const)('%j → interactive %s, banner %j', (patch, interactive, banner) => {
    const state = { ...INITIAL_SESSION, ...patch } as BrowserSessionState;
    expect(interactionEnabled(state)).toBe(interactive);
    expect(runtimeBanner(state)).toEqual(banner);
  });
});
