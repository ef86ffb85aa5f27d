import { describe, expect, it } from 'vitest';
import type { SessionSummary } from '../../../src/state/types';
import { engineCards, recentCandidates } from '../../../src/surfaces/runStatus/emptyStage';
import { thinkingOpen, thoughtDuration } from '../../../src/surfaces/runStatus/Thinking';
import { bubbleCollapsible, editSubmitKind, splitSlashCommand } from '../../../src/surfaces/runStatus/userBubble';

describe('user bubble', () => {
  it.each([
    ['/review the diff', { command: 'review', rest: 'the diff' }],
    ['/plan:deep\nstep one\nstep two', { command: 'plan:deep', rest: 'step one\nstep two' }],
    ['/compact', { command: 'compact', rest: '' }],
    ['/usr/bin/env is missing', null],
    ['/3 of the tests fail', null],
    ['see /review', null],
  ])('%j splits into %j', (text, split) => expect(splitSlashCommand(text)).toEqual(split));

  it.each([
    [0, 78, false],
    [0, 79, true],
    [1, 20, true],
  ])('%i attachments, %i px of text: collapsible %s', (attachments, height, collapsible) => expect(bubbleCollapsible(attachments, height)).toBe(collapsible));

  it.each([
    [{ pendingSteer: true, unchanged: true, lastPrompt: true }, 'save-adjust'],
    [{ pendingSteer: false, unchanged: true, lastPrompt: true }, 'retry'],
    // An unchanged earlier prompt is a branch from it, not a retry of the current turn.
    [{ pendingSteer: false, unchanged: true, lastPrompt: false }, 'send-new'],
    [{ pendingSteer: false, unchanged: false, lastPrompt: true }, 'send-new'],
  ])('editor with %j sends as %s', (options, kind) => expect(editSubmitKind(options)).toBe(kind));
});

describe('thinking row state', () => {
  it.each([
    [true, null, true],
    [false, null, false],
    [true, 'user-closed', false],
    [false, 'user-open', true],
  ] as const)('live %s with choice %s is open: %s', (live, choice, open) => expect(thinkingOpen(live, choice)).toBe(open));

  it('measures the thought only when both ends are known and in order', () => {
    expect(thoughtDuration({ thinkingStartedAt: 1_000, thinkingEndedAt: 13_500 })).toBe(12_500);
    expect(thoughtDuration({ thinkingStartedAt: 1_000 })).toBeNull();
    expect(thoughtDuration({ thinkingStartedAt: 5_000, thinkingEndedAt: 1_000 })).toBeNull();
  });
});

describe('landing', () => {
  it('offers the built-in engine first and badges the others by state', () => {
    const cards = engineCards([
      { agentId: 'ext-a', name: 'Alpha', state: 'ready' },
      { agentId: 'zeph', name: 'Zeph', state: 'ready', builtIn: true },
      { agentId: 'ext-b', label: 'Beta', state: 'needs-login' },
      { agentId: 'ext-c', state: 'cli-missing' },
      { agentId: 'ext-d', name: 'Delta', state: 'starting' },
      { agentId: 'ext-e', name: 'Off', state: 'ready', enabled: false },
      { agentId: 'ext-a', name: 'duplicate' },
    ]);
    expect(cards.map((card) => [card.agentId, card.label, card.badge, card.needsSetup])).toEqual([
      ['zeph', null, 'built-in', false],
      ['ext-a', 'Alpha', 'ready', false],
      ['ext-b', 'Beta', 'sign-in', true],
      ['ext-c', 'ext-c', 'cli-missing', true],
      ['ext-d', 'Delta', 'not-ready', true],
    ]);
    // A host that lists only external engines still offers the built-in one.
    expect(engineCards([{ agentId: 'ext-a', state: 'ready' }]).map((card) => card.agentId)).toEqual(['zeph', 'ext-a']);
  });

  it('lists recent sessions that have content or a real name, newest first, then by name', () => {
    const s = (id: string, extra: Partial<SessionSummary>): SessionSummary => ({ id, name: '', ...extra });
    const sessions = [
      s('untitled', { name: 'Untitled session', updatedAt: '2026-01-09T00:00:00Z' }),
      s('draft', { name: 'draft-123', updatedAt: '2026-01-09T00:00:00Z' }),
      s('archived', { name: 'Old work', isArchived: true, updatedAt: '2026-01-09T00:00:00Z' }),
      s('b', { name: 'Bravo', updatedAt: '2026-01-05T00:00:00Z' }),
      s('a', { name: 'Alpha', updatedAt: '2026-01-05T00:00:00Z' }),
      s('preview', { name: '未命名会话', lastPreview: 'fix the build', updatedAt: '2026-01-07T00:00:00Z' }),
      s('counted', { name: 'draft-9', messageCount: 3 }),
    ];
    expect(recentCandidates(sessions).map((session) => session.id)).toEqual(['preview', 'a', 'b', 'counted']);
  });
});
