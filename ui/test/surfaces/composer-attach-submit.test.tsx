import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { createRunLifecycle } from '../../src/state/runLifecycle';
import { createAppStore } from '../../src/state/store';
import { mergeRestored, saveSessionExtras, takeSessionExtras, type PendingAttachment } from '../../src/surfaces/composer/attachmentDrafts';
import { restoreComposerDraft } from '../../src/surfaces/composer/Composer';
import { pageStorage, sessionSnapshotOf } from '../../src/surfaces/composer/composerStorage';
import { askDialog, askForegroundChoice, SubmitDialogHost } from '../../src/surfaces/composer/submitDialogs';
import { decideSubmit, modelAcceptsImages, visionSettingsOf, type SubmitAttachment, type SubmitSituation, type SubmitStep } from '../../src/surfaces/composer/submitFlow';
import { configuredModelRecord } from '../../src/surfaces/composer/visionGate';
import { FakeClock } from '../mock/harness';
import { openSession } from '../state/fixtures';
import { fail, ok, scriptedPort } from '../state/scriptedPort';

const image = (fields: Partial<SubmitAttachment> = {}): SubmitAttachment => ({ status: 'ready', mimeType: 'image/png', retryable: true, autoRetried: false, ...fields });
const pdf = (fields: Partial<SubmitAttachment> = {}): SubmitAttachment => image({ mimeType: 'application/pdf', ...fields });
const textOnly = { modelAcceptsImages: false, delegationEnabled: false, warnTextOnly: true };
const base: SubmitSituation = {
  hasText: true,
  hasContextRefs: false,
  attachments: [],
  isCommand: false,
  afterRetry: false,
  vision: { modelAcceptsImages: null, delegationEnabled: false, warnTextOnly: true },
  visionConfirmed: false,
};

describe('decideSubmit', () => {
  it.each<[string, Partial<SubmitSituation>, SubmitStep]>([
    ['plain text', {}, { kind: 'send' }],
    ['nothing at all', { hasText: false }, { kind: 'nothing' }],
    ['only a context reference', { hasText: false, hasContextRefs: true }, { kind: 'send' }],
    ['a save still running', { attachments: [image(), pdf({ status: 'saving' })] }, { kind: 'wait' }],
    ['a retryable failure is retried first', { attachments: [image(), pdf({ status: 'error' })] }, { kind: 'retry-then-send' }],
    ['still failing after that retry', { attachments: [pdf({ status: 'error' }), pdf({ status: 'error' })], afterRetry: true }, { kind: 'still-failing', failed: 2 }],
    ['a failure already retried on its own asks', { attachments: [pdf({ status: 'error', autoRetried: true })] }, { kind: 'ask-failed', failed: 1, retryable: 1 }],
    ['a failure that cannot be retried asks', { attachments: [image({ status: 'error', retryable: false }), pdf({ status: 'error' })] }, { kind: 'ask-failed', failed: 2, retryable: 1 }],
    ['a command with only failed attachments runs as a command', { isCommand: true, attachments: [pdf({ status: 'error' })] }, { kind: 'command' }],
    ['a command with a usable attachment is sent as text', { isCommand: true, attachments: [pdf()] }, { kind: 'send' }],
    ['an image for a text-only model asks first', { attachments: [image()], vision: textOnly }, { kind: 'confirm-vision' }],
    ['… unless already confirmed', { attachments: [image()], vision: textOnly, visionConfirmed: true }, { kind: 'send' }],
    ['… or delegation is on', { attachments: [image()], vision: { ...textOnly, delegationEnabled: true } }, { kind: 'send' }],
    ['… or the user turned the warning off', { attachments: [image()], vision: { ...textOnly, warnTextOnly: false } }, { kind: 'send' }],
    ['… or the model takes images', { attachments: [image()], vision: { ...textOnly, modelAcceptsImages: true } }, { kind: 'send' }],
    ['a file is no reason for the vision warning', { attachments: [pdf()], vision: textOnly }, { kind: 'send' }],
    ['failures are settled before the vision warning', { attachments: [image(), pdf({ status: 'error' })], vision: textOnly }, { kind: 'retry-then-send' }],
  ])('%s', (_name, situation, step) => {
    expect(decideSubmit({ ...base, ...situation })).toEqual(step);
  });
});

describe('modelAcceptsImages', () => {
  it.each<[unknown, boolean | null]>([
    [{ supportsImages: true }, true],
    [{ vision: false }, false],
    [{ input: ['text', 'image'] }, true],
    [{ inputModalities: ['text'] }, false],
    [{ capabilities: { supportsVision: true } }, true],
    [{ providerId: 'p', modelId: 'm' }, null],
    [null, null],
  ])('%o → %s', (model, expected) => {
    expect(modelAcceptsImages(model)).toBe(expected);
  });
});

describe('reading image support from the host', () => {
  const configured = {
    providers: [
      { id: 'acme', models: ['plain-id', { id: 'seer', input: ['text', 'image'] }, { id: 'scribe', input: ['text'] }] },
      { providerId: 'other', models: [{ modelId: 'seer', supportsImages: false }] },
    ],
  };
  it.each<[{ providerId: string; modelId: string } | null, boolean | null]>([
    [{ providerId: 'acme', modelId: 'seer' }, true],
    [{ providerId: 'acme', modelId: 'scribe' }, false],
    [{ providerId: 'other', modelId: 'seer' }, false],
    [{ providerId: 'acme', modelId: 'plain-id' }, null],
    [{ providerId: 'missing', modelId: 'seer' }, null],
    [null, null],
  ])('%o → %s', (ref, expected) => {
    expect(modelAcceptsImages(configuredModelRecord(configured, ref))).toBe(expected);
  });

  it('warns unless the user turned the warning off; delegation only when enabled', () => {
    expect(visionSettingsOf(undefined)).toEqual({ delegationEnabled: false, warnTextOnly: true });
    expect(visionSettingsOf({ visionDelegation: { enabled: true, warnTextOnlyModel: false } })).toEqual({ delegationEnabled: true, warnTextOnly: false });
  });
});

function pending(localId: string, id?: string): PendingAttachment {
  return { localId, name: `${localId}.png`, mimeType: 'image/png', byteSize: 1, status: 'ready', ...(id ? { attachment: { id, kind: 'media' } } : {}) };
}

describe('putting a refused send back', () => {
  it('puts the withdrawn message first, without repeating what is already there', () => {
    const merged = mergeRestored(
      { text: 'typed since', attachments: [pending('a', 'asset-1')], contextRefs: [{ kind: 'file', projectPath: '/p', relativePath: 'a.ts', label: 'a.ts' }] },
      { text: 'the refused one', attachments: [pending('x', 'asset-1'), pending('b', 'asset-2')], contextRefs: [{ kind: 'file', projectPath: '/p', relativePath: 'a.ts', label: 'a.ts' }, { kind: 'folder', projectPath: '/p', relativePath: 'src', label: 'src' }] },
    );
    expect(merged.text).toBe('the refused one\n\ntyped since');
    expect(merged.attachments.map((a) => a.localId)).toEqual(['b', 'a']);
    expect(merged.contextRefs.map((r) => r.label)).toEqual(['src', 'a.ts']);
    expect(mergeRestored({ text: '  ', attachments: [], contextRefs: [] }, { text: 'back', attachments: [], contextRefs: [] }).text).toBe('back');
  });

  it('goes into the saved composer of a session the user switched away from', () => {
    saveSessionExtras('s-away', { attachments: [pending('kept', 'asset-9')], contextRefs: [] });
    restoreComposerDraft('s-away', { text: 'refused text', attachments: [{ id: 'asset-3', kind: 'media', name: 'shot.jpg', mimeType: 'image/jpeg', byteSize: 5 }], contextRefs: [{ kind: 'file', path: '/p/x.ts' }] });
    const extras = takeSessionExtras('s-away');
    expect(extras.attachments.map((a) => [a.name, a.status])).toEqual([
      ['shot.jpg', 'ready'],
      ['kept.png', 'ready'],
    ]);
    // A draft saved in the older { kind, path } form comes back as a reference to that path.
    expect(extras.contextRefs).toEqual([{ kind: 'file', projectPath: '', relativePath: '/p/x.ts', label: '/p/x.ts' }]);
    expect(sessionSnapshotOf(pageStorage(), 'local', 's-away')).toMatchObject({ text: 'refused text', attachmentHints: [{ name: 'shot.jpg' }, { name: 'kept.png' }] });
  });
});

describe('submit dialogs', () => {
  afterEach(cleanup);

  it('without a composer on the page the cancelling choice answers at once', async () => {
    await expect(askDialog({ kind: 'failed-attachments', retryable: 1 })).resolves.toBe('back');
    await expect(askForegroundChoice({ replacement: false })).resolves.toBe('dismiss');
  });

  it('keeps focus inside, answers Escape with the cancelling choice, and asks one question at a time', async () => {
    render(
      <>
        <button type="button">outside</button>
        <SubmitDialogHost />
      </>,
    );
    let first!: Promise<string>;
    let second!: Promise<string>;
    act(() => {
      first = askForegroundChoice({ replacement: false });
      second = askForegroundChoice({ replacement: true });
    });
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveAttribute('data-kind', 'another-client');
    expect(dialog).toHaveTextContent('这个会话已经有任务在跑。可以排队、中断后发送，或取消。');
    expect(screen.getAllByRole('button').filter((b) => dialog.contains(b)).map((b) => b.textContent)).toEqual(['中断并发送', '排队', '取消']);
    expect(document.activeElement).toHaveTextContent('排队');
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toHaveTextContent('取消');
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toHaveTextContent('中断并发送');
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toHaveTextContent('取消');
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
    await expect(first).resolves.toBe('dismiss');

    // The replacement question comes next: only interrupt or cancel.
    const busy = screen.getByRole('dialog');
    expect(busy).toHaveAttribute('data-kind', 'session-busy');
    expect(busy.querySelectorAll('button')).toHaveLength(2);
    act(() => void fireEvent.click(screen.getByText('中断并发送')));
    await expect(second).resolves.toBe('interrupt');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows each question once however many composers are mounted', async () => {
    render(
      <>
        <SubmitDialogHost />
        <SubmitDialogHost />
      </>,
    );
    let answer!: Promise<string>;
    act(() => {
      answer = askDialog({ kind: 'vision' });
    });
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(screen.getByRole('dialog')).toHaveTextContent('这个纯文本模型无法分析图片。请切换到视觉模型，或启用视觉委托。');
    act(() => void fireEvent.mouseDown(screen.getByTestId('submit-dialog-scrim')));
    await expect(answer).resolves.toBe('back');
  });

  it('cannot offer "Retry and send" when nothing can be retried', async () => {
    render(<SubmitDialogHost />);
    let answer!: Promise<string>;
    act(() => {
      answer = askDialog({ kind: 'failed-attachments', retryable: 0 });
    });
    expect(screen.getByText('重试并发送')).toBeDisabled();
    expect(document.activeElement).toHaveTextContent('不带它们发送');
    act(() => void fireEvent.click(screen.getByText('不带它们发送')));
    await expect(answer).resolves.toBe('send-without');
  });
});

describe('another client holds the run', () => {
  const mismatch = (runId: string) => ({ code: 'foreground-run-mismatch', data: { reason: 'active', actualRun: { runId, status: 'running' } } });

  function setUp(prompt: (command: Record<string, unknown>, index: number) => ReturnType<typeof ok>) {
    let index = 0;
    const host = scriptedPort({
      'session/foreground-run': (c) => ok(c, { run: null }),
      'session/prompt': (c) => prompt(c as never, index++),
    });
    const store = createAppStore(openSession());
    store.dispatch({ type: 'host/status', ready: true, mock: false });
    store.dispatch({ type: 'foreground/admission', admission: 'ready' });
    return { host, store };
  }

  it('an interrupt that meets yet another run asks again as a replacement, naming the newest run', async () => {
    const { host, store } = setUp((c, index) => (index < 2 ? fail(c as never, 'mismatch', mismatch(`theirs-${index}`)) : ok(c as never, { runId: 'mine' })));
    const asked: boolean[] = [];
    const lifecycle = createRunLifecycle({
      client: host.port,
      store,
      timers: new FakeClock(),
      askForegroundChoice: async ({ replacement }) => {
        asked.push(replacement);
        return 'interrupt';
      },
    });
    expect(await lifecycle.send({ text: 'now please' })).toEqual({ ok: true, runId: 'mine' });
    expect(asked).toEqual([false, true]);
    expect(host.ofType('session/prompt').map((r) => r.command.foreground)).toEqual([
      { kind: 'if-idle' },
      { kind: 'replace-run', runId: 'theirs-0' },
      { kind: 'replace-run', runId: 'theirs-1' },
    ]);
    const keys = host.ofType('session/prompt').map((r) => r.idempotencyKey);
    expect(new Set(keys).size).toBe(3);
    lifecycle.dispose();
  });

  it('a replacement cannot be queued: the send is withdrawn and its text comes back', async () => {
    const { host, store } = setUp((c) => fail(c as never, 'mismatch', mismatch('theirs')));
    const restored: string[] = [];
    const choices = ['interrupt', 'queue'] as const;
    let asked = 0;
    const lifecycle = createRunLifecycle({
      client: host.port,
      store,
      timers: new FakeClock(),
      askForegroundChoice: async () => choices[asked++]!,
      restoreDraft: (_sessionId, draft) => restored.push(draft.text),
    });
    const result = await lifecycle.send({ text: 'mine' });
    expect(result.ok).toBe(false);
    expect(host.ofType('session/queued-turn-submit')).toHaveLength(0);
    expect(restored).toEqual(['mine']);
    expect(store.getState().messages).toEqual([]);
    lifecycle.dispose();
  });
});
