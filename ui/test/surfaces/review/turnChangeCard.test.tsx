import { MantineProvider } from '@mantine/core';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostResponse } from '../../../src/host/protocol';
import type { HostClientPort } from '../../../src/state/hostPort';
import { REVEAL_MS, REVEAL_WAIT_MS, changeSetStore } from '../../../src/surfaces/review/changeSets';
import { TurnChanges } from '../../../src/surfaces/review/TurnChangeCard';

// Mantine's provider reads the colour scheme through matchMedia, which jsdom does not have.
window.matchMedia ??= ((media: string) => ({ matches: false, media, onchange: null, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false })) as unknown as typeof window.matchMedia;

// A host whose undo answers at once with "running" and reports the rest by push, as one that
// writes in the background does.
function backgroundHost() {
  const listeners = new Set<(push: { type: string; [field: string]: unknown }) => void>();
  let ready = true;
  const summary = (revision: number, extra: Record<string, unknown> = {}) => ({
    changeSetId: 'cs-1',
    sessionId: 's1',
    runId: 'r1',
    revision,
    fileCount: 1,
    captureState: 'complete',
    undo: { allowed: true, reason: null },
    redo: { allowed: false, reason: 'not-undone' },
    ...extra,
  });
  const answer = (command: { type: string }): Partial<HostResponse> => {
    switch (command.type) {
      case 'turn-changes/list-by-runs':
        return { data: { summaries: [summary(1)] } };
      case 'turn-changes/files':
        return { data: { files: [{ fileId: 'f1', relativePath: 'src/app.ts', kind: 'modified', additions: 1, deletions: 0 }], nextCursor: null } };
      case 'turn-changes/undo':
        return { data: { operationId: 'op-1', state: 'running' } };
      default:
        return {};
    }
  };
  const client = {
    request: vi.fn(async (command: { type: string }) => ({ type: 'response', id: 'x', command: command.type, success: true, ...answer(command) })),
    subscribe: (listener: (push: { type: string }) => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    isReady: () => ready,
    supportsCommand: () => true,
  } as unknown as HostClientPort;
  const push = (value: { type: string; [field: string]: unknown }) =>
    act(() => {
      if (value.type === 'host/status') ready = value.ready === true;
      for (const listener of listeners) listener(value);
    });
  return { client, push, summary };
}

async function showCard(host: ReturnType<typeof backgroundHost>) {
  render(
    <MantineProvider>
      <TurnChanges client={host.client} sessionId="s1" runIds={['r1']} anchorMessageId="u1" />
    </MantineProvider>,
  );
  return screen.findByTestId('turn-change-bar');
}

async function startUndo(host: ReturnType<typeof backgroundHost>) {
  const card = await showCard(host);
  fireEvent.click(await screen.findByText('撤销本轮改动'));
  fireEvent.click(await screen.findByText('继续'));
  await screen.findByText('正在撤销…');
  return card;
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('turn change card following a background undo', () => {
  it('stays running through a workspace-restoring summary and a lost connection, and ends on the next summary', async () => {
    const host = backgroundHost();
    const card = await startUndo(host);

    host.push({ type: 'turn-changes/updated', summary: host.summary(2, { undo: { allowed: false, reason: 'workspace-restoring' } }) });
    expect(screen.getByText('正在撤销…')).toBeTruthy();
    expect(screen.queryByText('正在重新连接 Host…')).toBeNull();

    host.push({ type: 'host/status', ready: false });
    expect(screen.getByText('正在重新连接 Host…')).toBeTruthy();
    host.push({ type: 'host/status', ready: true });
    expect(screen.queryByText('正在重新连接 Host…')).toBeNull();

    host.push({ type: 'turn-changes/updated', summary: host.summary(3, { undone: true, undo: { allowed: false, reason: 'already-undone' }, redo: { allowed: true, reason: null } }) });
    expect(screen.queryByText('正在撤销…')).toBeNull();
    expect(card.dataset.state).toBe('undone');
    expect(screen.getByText('恢复本轮改动')).toBeTruthy();
  });

  it.each([
    ['needs-repair', '写入中途失败且未能自动回退，请在「更改 → 更多 → 代码撤销记录」中修复。'],
    ['cancelled', '已取消，文件未改变。'],
    ['rolled-back', '写入失败，已回退，文件未改变。'],
  ])('an operation that ends as %s by push says so', async (state, message) => {
    const host = backgroundHost();
    await startUndo(host);
    // Progress of someone else's operation changes nothing.
    host.push({ type: 'turn-changes/operation-updated', changeSetId: 'cs-1', operationId: 'op-9', progress: { state } });
    expect(screen.getByText('正在撤销…')).toBeTruthy();
    host.push({ type: 'turn-changes/operation-updated', changeSetId: 'cs-1', operationId: 'op-1', progress: { state: 'running', done: 0, total: 1 } });
    expect(screen.getByText('正在撤销…')).toBeTruthy();
    host.push({ type: 'turn-changes/operation-updated', changeSetId: 'cs-1', operationId: 'op-1', progress: { state } });
    expect(screen.queryByText('正在撤销…')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe(message);
  });
});

describe('revealing a card', () => {
  it('scrolls it into view and highlights it for 1,600 ms, again on each request', async () => {
    const host = backgroundHost();
    const card = await showCard(host);
    const scrolled = vi.fn();
    card.scrollIntoView = scrolled;
    vi.useFakeTimers();
    act(() => changeSetStore(host.client).reveal('cs-1'));
    expect(scrolled).toHaveBeenCalledTimes(1);
    expect(card.dataset.revealed).toBe('true');
    act(() => vi.advanceTimersByTime(REVEAL_MS - 100));
    // A second request restarts the highlight.
    act(() => changeSetStore(host.client).reveal('cs-1'));
    expect(scrolled).toHaveBeenCalledTimes(2);
    act(() => vi.advanceTimersByTime(REVEAL_MS - 1));
    expect(card.dataset.revealed).toBe('true');
    act(() => vi.advanceTimersByTime(1));
    expect(card.dataset.revealed).toBeUndefined();
    // Revealing another change set leaves this one alone.
    act(() => changeSetStore(host.client).reveal('cs-other'));
    expect(card.dataset.revealed).toBeUndefined();
  });

  it('waits for a card that is not mounted: the transcript learns where its turn was, the card lights up when it comes back', async () => {
    const host = backgroundHost();
    await showCard(host);
    const store = changeSetStore(host.client);
    let now = Date.now();
    vi.spyOn(Date, 'now').mockImplementation(() => now);
    // The turn scrolls out of the transcript; the review tab asks to show its card.
    cleanup();
    act(() => store.reveal('cs-1'));
    expect(store.pendingReveal()).toEqual({ nonce: expect.any(Number), changeSetId: 'cs-1', runId: 'r1', anchor: { sessionId: 's1', messageId: 'u1' } });
    // Loading the turn takes a while; the highlight only starts once the card is back.
    now += REVEAL_MS * 2;
    const card = await showCard(host);
    expect(card.dataset.revealed).toBe('true');
    expect(store.pendingReveal()).toBeNull();
    // Mounting the card again later (scrolled back to it) does not light it a second time.
    cleanup();
    now += REVEAL_MS;
    expect((await showCard(host)).dataset.revealed).toBeUndefined();
    vi.restoreAllMocks();
  });

  it('gives up on a card that never comes', () => {
    const host = backgroundHost();
    const store = changeSetStore(host.client);
    act(() => store.put(host.summary(1) as never));
    vi.useFakeTimers();
    act(() => store.reveal('cs-1'));
    expect(store.pendingReveal()).not.toBeNull();
    act(() => vi.advanceTimersByTime(REVEAL_WAIT_MS));
    expect(store.pendingReveal()).toBeNull();
    expect(store.revealRequest('cs-1')).toBe(0);
  });
});
