import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppState } from '../../../src/state/appState';
import { createAppStore } from '../../../src/state/store';
import type { SessionSummary } from '../../../src/state/types';
import { Sidebar, type SidebarProps } from '../../../src/surfaces/frame/Sidebar';
import { createSidebarSelector, sidebarSessions, type SidebarSource, type WorkspaceSession } from '../../../src/surfaces/frame/sidebarModel';
import { SurfaceLocaleContext } from '../../../src/surfaces/text';

const entry = (id: string, extra: Partial<SessionSummary> = {}): SessionSummary => ({ id, name: `Session ${id}`, ...extra });

const source = (over: Partial<SidebarSource> = {}): SidebarSource => {
  const s = createInitialAppState();
  return {
    generalSessions: s.generalSessions,
    projectSessionsByPath: s.projectSessionsByPath,
    workingSessionIds: s.workingSessionIds,
    completedAttentionSessionIds: s.completedAttentionSessionIds,
    failedAttentionSessionIds: s.failedAttentionSessionIds,
    permissionQueue: s.permissionQueue,
    ...over,
  };
};

describe('sidebar rows from the store', () => {
  it('puts general sessions under chat, project and external-agent sessions under code, and leaves archived ones out', () => {
    const rows = sidebarSessions(
      source({
        generalSessions: [entry('g1', { isPinned: true }), entry('ext', { backend: { agentId: 'other-agent' } }), entry('old', { isArchived: true })],
        projectSessionsByPath: { '/home/me/app': [entry('p1'), entry('g1')] },
      }),
    );
    expect(rows.map((r) => [r.id, r.mode, r.pinned, r.projectName ?? null])).toEqual([
      ['g1', 'chat', true, null],
      ['ext', 'code', false, null],
      ['p1', 'code', false, 'app'],
    ]);
  });

  it.each([
    ['offloaded', { storage: { state: 'offloaded', packPath: '/packs/a.pack' } }, { workingSessionIds: ['s'] }, 'offloaded'],
    ['a missing pack', { storage: { state: 'missing-pack' } }, {}, 'packMissing'],
    ['a pending permission over work', {}, { workingSessionIds: ['s'], permissionQueue: [{ requestId: 'r', sessionId: 's', action: 'a', detail: '', defaultDecision: 'ask' as const }] }, 'waiting'],
    ['working', {}, { workingSessionIds: ['s'], completedAttentionSessionIds: ['s'] }, 'working'],
    ['failed', {}, { failedAttentionSessionIds: ['s'] }, 'failed'],
    ['completed', {}, { completedAttentionSessionIds: ['s'] }, 'completed'],
    ['nothing to say', {}, {}, null],
  ] as const)('a row reads %s', (_name, fields, sets, state) => {
    const [row] = sidebarSessions(source({ generalSessions: [entry('s', fields as Partial<SessionSummary>)], ...(sets as Partial<SidebarSource>) }));
    expect(row!.state).toBe(state);
  });

  it('follows hydration and index updates of the store, and keeps its rows while a reply streams', () => {
    const store = createAppStore();
    const select = createSidebarSelector();
    store.dispatch({ type: 'session/hydrate-scope', scope: { kind: 'general' }, sessions: [entry('a'), entry('b', { storage: { state: 'offloaded' } })], totalCount: 2, truncated: false });
    const first = select(store.getState());
    expect(first.map((r) => [r.id, r.state])).toEqual([
      ['a', null],
      ['b', 'offloaded'],
    ]);
    store.dispatch({ type: 'error', error: 'unrelated' });
    expect(select(store.getState())).toBe(first);
    store.dispatch({ type: 'session/update', session: { id: 'b' }, clearStorage: true });
    expect(select(store.getState()).find((r) => r.id === 'b')!.state).toBeNull();
    store.dispatch({ type: 'session/hydrate-error', scope: { kind: 'general' }, error: 'boom' });
    expect(store.getState().sessionListScopes.general.queryStatus).toBe('error');
  });
});

const row = (id: string, extra: Partial<WorkspaceSession> = {}): WorkspaceSession => ({ id, name: `Session ${id}`, mode: 'chat', pinned: false, state: null, ...extra });

function renderSidebar(props: Partial<SidebarProps>) {
  const all: SidebarProps = {
    sessions: [],
    activeSessionId: null,
    mode: 'chat',
    onModeChange: vi.fn(),
    onOpen: vi.fn(),
    onNew: vi.fn(),
    search: '',
    onSearch: vi.fn(),
    width: 300,
    onWidth: vi.fn(),
    onClose: vi.fn(),
    resizable: false,
    ...props,
  };
  render(
    <SurfaceLocaleContext.Provider value="en">
      <Sidebar {...all} />
    </SurfaceLocaleContext.Provider>,
  );
  return all;
}

describe('sidebar rows on screen', () => {
  afterEach(cleanup);

  it('offers restore on cold rows instead of pin and archive, and deletes only on the second press', () => {
    const props = renderSidebar({
      sessions: [row('warm'), row('cold', { state: 'offloaded' }), row('lost', { state: 'packMissing' })],
      onPin: vi.fn(),
      onArchive: vi.fn(),
      onRestore: vi.fn(),
      onDelete: vi.fn(),
    });
    const cold = screen.getAllByTestId('session-item').find((r) => r.dataset.sessionId === 'cold')!;
    expect(within(cold).getByText('Offloaded')).toBeInTheDocument();
    expect(within(cold).queryByRole('button', { name: 'Pin' })).toBeNull();
    fireEvent.click(within(cold).getByRole('button', { name: 'Restore' }));
    expect(props.onRestore).toHaveBeenCalledWith('cold');
    expect(props.onOpen).not.toHaveBeenCalled();
    const lost = screen.getAllByTestId('session-item').find((r) => r.dataset.sessionId === 'lost')!;
    expect(within(lost).getByText('Pack missing')).toBeInTheDocument();

    const warm = screen.getAllByTestId('session-item').find((r) => r.dataset.sessionId === 'warm')!;
    fireEvent.click(within(warm).getByRole('button', { name: 'Delete permanently' }));
    expect(props.onDelete).not.toHaveBeenCalled();
    fireEvent.click(within(warm).getByRole('button', { name: 'Press again to delete permanently' }));
    expect(props.onDelete).toHaveBeenCalledWith('warm');
  });

  it('says when the search hides the active session', () => {
    renderSidebar({ sessions: [row('a', { name: 'Alpha' }), row('b', { name: 'Beta' })], activeSessionId: 'a', search: 'bet' });
    expect(screen.getAllByTestId('session-item').map((r) => r.dataset.sessionId)).toEqual(['b']);
    expect(screen.getByText('Search is hiding the current Chat. Clear search to locate it.')).toBeInTheDocument();
  });

  it('shows the load failure with a retry', () => {
    const props = renderSidebar({ loadFailed: true, onRetry: vi.fn() });
    expect(screen.getByText('Could not load conversations.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(props.onRetry).toHaveBeenCalled();
  });
});
