// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { observeTranscriptColumn } from '../../src/state/artifactHost';
import { createBranching, type Branching } from '../../src/state/branching';
import { createAppStore } from '../../src/state/store';
import { FakeClock } from '../mock/harness';
import { assistantMessage, openSession, userMessage } from './fixtures';
import { ok, scriptedPort } from './scriptedPort';

// A reply started from an earlier point is drawn for the column and theme a sent prompt names.
const operations: [string, (b: Branching) => Promise<{ ok: boolean }>][] = [
  ['regenerate', (b) => b.retry('u1', true)],
  ['edit and resend', (b) => b.editAndResend('u1', { text: 'new wording' })],
  ['continue', (b) => b.continueTurn()],
];

describe('artifact fields of prompts started from the transcript', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    delete document.documentElement.dataset.themeMode;
  });

  it.each(operations)('%s names the transcript column and the theme, and no width where artifacts are not inline', async (_name, operate) => {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        unobserve() {}
      },
    );
    const column = document.createElement('div');
    column.getBoundingClientRect = () => ({ width: 612.6 }) as DOMRect;
    const stop = observeTranscriptColumn(column);
    document.documentElement.dataset.themeMode = 'light';

    const inputs = [];
    for (const inline of [true, false]) {
      const host = scriptedPort({ 'session/prompt': (c) => ok(c, { runId: 'r' }), 'session/branch-list': (c) => ok(c, { branchPoints: [] }) });
      const store = createAppStore(openSession('s1', [userMessage('u1'), assistantMessage('a1')]));
      const branching = createBranching({ client: host.port, store, timers: new FakeClock(), inlineArtifacts: () => inline });
      expect((await operate(branching)).ok).toBe(true);
      inputs.push(host.ofType('session/prompt')[0]!.command.input);
    }
    stop();
    expect(inputs[0]).toMatchObject({ inlineArtifactWidthPx: 612, artifactHostTheme: 'light' });
    expect(inputs[1]).toMatchObject({ artifactHostTheme: 'light' });
    expect(inputs[1]).not.toHaveProperty('inlineArtifactWidthPx');
  });
});
