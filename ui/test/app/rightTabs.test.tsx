import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { HostClient } from '../../src/host/client';
import { createInitialAppState } from '../../src/state/appState';
import { createAppStore } from '../../src/state/store';
import { SurfaceLocaleContext } from '../../src/surfaces/text';
import type { TabKind } from '../../src/surfaces/frame/layout';
import { RightTabContent } from '../../src/app/RightTabContent';

// Mantine's provider reads the colour scheme through matchMedia, which jsdom does not have.
window.matchMedia ??= ((media: string) => ({ matches: false, media, onchange: null, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false })) as unknown as typeof window.matchMedia;

type Reply = { success: boolean; data?: unknown; error?: string };

function fakeClient(replies: Record<string, (command: Record<string, unknown>) => Reply>): HostClient & { asked: Record<string, unknown>[] } {
  const asked: Record<string, unknown>[] = [];
  return {
    asked,
    supportsCommand: (type: string) => type in replies,
    subscribe: () => () => {},
    isReady: () => true,
    request: async (command: Record<string, unknown> & { type: string }) => {
      asked.push(command);
      return { type: 'response', command: command.type, ...replies[command.type]!(command) };
    },
  } as unknown as HostClient & { asked: Record<string, unknown>[] };
}

function show(kind: TabKind, client: HostClient | null, projectPath: string | null = '/home/me/app') {
  const store = createAppStore({ ...createInitialAppState(), projectPath });
  render(
    <MantineProvider>
      <SurfaceLocaleContext.Provider value="en">
        <RightTabContent kind={kind} tabId={kind} store={store} client={client} />
      </SurfaceLocaleContext.Provider>
    </MantineProvider>,
  );
}

describe('right panel tabs', () => {
  afterEach(cleanup);

  it('browses the project folder from the host, one level per opened folder', async () => {
    const client = fakeClient({
      'project/list-dir': (c) =>
        c.relativePath === 'src'
          ? { success: true, data: { entries: [{ name: 'main.ts', kind: 'file', relativePath: 'src/main.ts' }] } }
          : { success: true, data: { entries: [{ name: 'src', kind: 'directory', relativePath: 'src' }, { name: 'README.md', kind: 'file', relativePath: 'README.md' }] } },
    });
    show('files', client);
    fireEvent.click(await screen.findByRole('button', { name: /src/ }));
    expect(await screen.findByText('main.ts')).toBeInTheDocument();
    expect(client.asked).toEqual([
      { type: 'project/list-dir', projectPath: '/home/me/app' },
      { type: 'project/list-dir', projectPath: '/home/me/app', relativePath: 'src' },
    ]);
  });

  it('lists the working tree changes in the vocabulary shapes and shows a refusal as the host worded it', async () => {
    let fail = false;
    const snapshot = {
      repository: { isRepository: true },
      branch: { currentBranch: 'main', isDetached: false, headCommit: 'abcdef0123', upstreamBranch: 'origin/main', ahead: 2, behind: 1, dirty: true },
      changedFiles: [
        { path: 'a.ts', status: 'modified', staged: true, unstaged: false },
        { path: 'b.ts', status: 'untracked', staged: false, unstaged: true },
      ],
    };
    show(
      'review',
      fakeClient({
        'git/status': () => (fail ? { success: false, error: 'not a git repository' } : { success: true, data: snapshot }),
        'git/diff-summary': () => ({ success: true, data: { files: [{ path: 'a.ts', additions: 3, deletions: 1 }], totalAdditions: 3, totalDeletions: 1 } }),
      }),
    );
    // The review surface loads with its first showing.
    const row = (await screen.findByText('a.ts', {}, { timeout: 10000 })).closest('li')!;
    expect(row).toHaveTextContent('Ma.ts+3−1S');
    expect(screen.getByText('b.ts').closest('li')).toHaveTextContent(/^Ub\.ts$/);
    expect(screen.getByTestId('changes-branch')).toHaveTextContent('main · origin/main ↑2 ↓1 •');
    expect(screen.getByTestId('commit-bar')).toHaveTextContent('Staged 1 / 2');
    fail = true;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh changes' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('not a git repository');
  });

  it.each([
    ['files without a project', 'files', null, 'Open a project to browse its files here.'],
    ['changes on a host without git', 'review', '/p', 'This Host does not support this panel.'],
    ['a feature not in this build', 'notes', '/p', 'Notes are not available yet'],
    ['the tasks tab with nothing delegated', 'tasks', null, 'No background tasks'],
  ] as const)('says so plainly for %s', async (_name, kind, project, text) => {
    show(kind, fakeClient({}), project);
    expect(await screen.findByText(text, {}, { timeout: 10000 })).toBeInTheDocument();
  });

  it('shows the host jobs in a strip beside the terminals; a job opens its log, whose stop reloads list and log', async () => {
    let stopped = false;
    const client = fakeClient({
      'job/list': () => ({
        success: true,
        data: {
          jobs: [
            { jobId: 'j1', kind: 'command', label: 'npm run dev', command: 'npm run dev -- --port 5173', argv: ['npm', 'run', 'dev', '--', '--port', '5173'], status: stopped ? 'stopped' : 'ready' },
            { jobId: 'j2', kind: 'command', command: '/usr/bin/tsc --watch', argv: ['/usr/bin/tsc', '--watch', ':3000'], status: 'running' },
          ],
        },
      }),
      'job/logs': () => ({ success: true, data: { chunks: [{ text: 'listening\n' }, ...(stopped ? [{ text: 'Stopped.\n' }] : [])] } }),
      'job/stop': () => {
        stopped = true;
        return { success: true };
      },
    });
    show('terminal', client);
    // The dock loads with its first showing; an untrusted project opens no terminal.
    expect(await screen.findByText('Trust this project to open a shell (PTY requires trusted cwd).', {}, { timeout: 10000 })).toBeInTheDocument();
    expect(screen.queryByPlaceholderText('command + Enter')).toBeNull();
    const strip = await screen.findByTestId('terminal-job-switcher');
    const dev = await within(strip).findByRole('tab', { name: /npm run dev/ });
    // A ready server shows its port; a running one does not yet.
    expect(dev).toHaveTextContent('npm run dev:5173');
    expect(dev.querySelector('.tavro-job-dot.is-ready')).not.toBeNull();
    const tsc = within(strip).getByRole('tab', { name: /tsc/ });
    expect(tsc).toHaveTextContent(/^tsc$/);
    expect(tsc.querySelector('.tavro-job-dot.is-running')).not.toBeNull();

    fireEvent.click(dev);
    const pane = await screen.findByTestId('terminal-job-log');
    expect(await within(pane).findByText('listening')).toBeInTheDocument();
    expect(screen.getByText('Trust this project to open a shell (PTY requires trusted cwd).')).not.toBeVisible();
    fireEvent.click(within(pane).getByRole('button', { name: 'Stop' }));
    expect(await within(pane).findByText(/Stopped\./)).toBeInTheDocument();
    expect(client.asked.map((c) => c.type).slice(-3).sort()).toEqual(['job/list', 'job/logs', 'job/stop'].sort());
    expect(client.asked).toContainEqual(expect.objectContaining({ type: 'job/stop', jobId: 'j1' }));
    expect(within(pane).getByRole('button', { name: 'Stop' })).toBeDisabled();
    expect(dev.querySelector('.tavro-job-dot')).toBeNull();

    fireEvent.click(within(strip).getByRole('tab', { name: 'zsh' }));
    expect(screen.queryByTestId('terminal-job-log')).toBeNull();
    expect(screen.getByText('Trust this project to open a shell (PTY requires trusted cwd).')).toBeVisible();
  });
});
