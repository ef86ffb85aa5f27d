import './composer.css';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { HostClient } from '../../host/client';
import { MediaUploadError, uploadMedia } from '../../host/vocabulary/media';
import type { TurnDraft } from '../../state/runLifecycle';
import type { StateRuntime } from '../../state/runtime';
import { useAppSelector } from '../../state/store';
import type { Attachment, QueuedTurn } from '../../state/types';
import { useSurfaceText } from '../text';
import { composerTexts } from './composer.i18n';
import { historyMenu, pageStorage, readPromptHistory, rememberPrompt, saveSessionSnapshot, sessionSnapshotOf } from './composerStorage';

const IMAGE_LIMIT_BYTES = 10 * 1024 * 1024;
const ACCEPTED = /^(image\/(png|jpeg|gif|webp)|text\/.*|application\/(pdf|json))$/;
const NO_QUEUE: QueuedTurn[] = [];

interface PendingAttachment {
  localId: string;
  name: string;
  mimeType: string;
  byteSize: number;
  status: 'queued' | 'saving' | 'ready' | 'error';
  error?: string;
  attachment?: Attachment;
  file: File;
}

/** Where a withdrawn send goes back to: the visible composer of its session, or its saved draft. */
type RestoreHandler = (sessionId: string | null, draft: TurnDraft) => boolean;
let restoreHandler: RestoreHandler | null = null;

export function restoreComposerDraft(sessionId: string | null, draft: TurnDraft, hostInstanceId = 'local'): void {
  if (restoreHandler?.(sessionId, draft)) return;
  if (sessionId) saveSessionSnapshot(pageStorage(), hostInstanceId, { sessionId, text: draft.text, contextRefs: draft.contextRefs ?? [], attachmentHints: [] });
}

export interface ComposerProps {
  runtime: StateRuntime;
  client: HostClient | null;
  hostInstanceId?: string | null;
  notify?(text: string): void;
  inputRef?: React.RefObject<HTMLTextAreaElement | null>;
}

function newLocalId(): string {
  return `att-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;
}

/** The input card under the transcript: send, queue behind a run, steer it, or stop and pause it. */
export function Composer({ runtime, client, hostInstanceId = 'local', notify, inputRef }: ComposerProps) {
  const t = useSurfaceText(composerTexts);
  const sessionId = useAppSelector((s) => s.activeSessionId);
  const streaming = useAppSelector((s) => s.streaming);
  const runPhase = useAppSelector((s) => s.runPhase);
  const paused = useAppSelector((s) => s.runTerminal.kind === 'paused');
  const sessionQueue = useAppSelector((s) => (s.activeSessionId ? (s.queuedTurnsBySession[s.activeSessionId] ?? NO_QUEUE) : NO_QUEUE));
  // The store keeps started and cancelled turns too; the dock lists only those still waiting.
  const queued = useMemo(() => sessionQueue.filter((turn) => turn.status === 'pending'), [sessionQueue]);
  const sessionPrompts = useAppSelector((s) => s.messages);
  const [text, setText] = useState('');
  const [attachments, setAttachments] = useState<PendingAttachment[]>([]);
  const [submitting, setSubmitting] = useState(false);
  const [history, setHistory] = useState<{ entries: string[]; index: number; saved: string } | null>(null);
  const [stopping, setStopping] = useState(false);
  const ownRef = useRef<HTMLTextAreaElement | null>(null);
  const textarea = inputRef ?? ownRef;
  const composition = useRef<{ active: boolean; endedAt: number }>({ active: false, endedAt: 0 });
  const fileInput = useRef<HTMLInputElement | null>(null);
  const current = useRef({ sessionId, text, attachments });
  useLayoutEffect(() => {
    current.current = { sessionId, text, attachments };
  });

  // Session switch: save the old composer, restore the new one.
  const shownSession = useRef<string | null>(null);
  useEffect(() => {
    const previous = shownSession.current;
    if (previous === sessionId) return;
    const storage = pageStorage();
    if (previous) {
      saveSessionSnapshot(storage, hostInstanceId, {
        sessionId: previous,
        text: current.current.text,
        contextRefs: [],
        attachmentHints: current.current.attachments.map((a) => ({ name: a.name, mimeType: a.mimeType, byteSize: a.byteSize })),
      });
    }
    shownSession.current = sessionId;
    setText(sessionId ? (sessionSnapshotOf(storage, hostInstanceId, sessionId)?.text ?? '') : '');
    setAttachments([]);
    setHistory(null);
  }, [sessionId, hostInstanceId]);

  // The draft of the visible session is kept as the user types, so a reload does not lose it.
  useEffect(() => {
    if (!sessionId) return;
    const timer = setTimeout(() => saveSessionSnapshot(pageStorage(), hostInstanceId, { sessionId, text, contextRefs: [], attachmentHints: [] }), 400);
    return () => clearTimeout(timer);
  }, [sessionId, text, hostInstanceId]);

  useEffect(() => {
    restoreHandler = (target, draft) => {
      if (target !== current.current.sessionId) return false;
      setText((existing) => (existing.trim() ? `${draft.text}\n${existing}` : draft.text));
      return true;
    };
    return () => {
      restoreHandler = null;
    };
  }, []);


  const upload = useCallback(
    async (pending: PendingAttachment) => {
      const target = current.current.sessionId;
      if (!client || !target) {
        setAttachments((list) => list.map((a) => (a.localId === pending.localId ? { ...a, status: 'error', error: t('hostFailed') } : a)));
        return;
      }
      setAttachments((list) => list.map((a) => (a.localId === pending.localId ? { ...a, status: 'saving', error: undefined } : a)));
      try {
        const bytes = new Uint8Array(await pending.file.arrayBuffer());
        const asset = await uploadMedia(client, { sessionId: target, mimeType: pending.mimeType, source: 'composer', bytes, name: pending.name });
        const record = (typeof asset === 'object' && asset !== null ? asset : {}) as Record<string, unknown>;
        const attachment: Attachment = { kind: 'media', mimeType: pending.mimeType, name: pending.name, byteSize: pending.byteSize, ...record, id: String(record.id ?? record.assetId ?? pending.localId) };
        setAttachments((list) => list.map((a) => (a.localId === pending.localId ? { ...a, status: 'ready', attachment } : a)));
      } catch (error) {
        const message = error instanceof MediaUploadError && error.kind !== 'rejected' ? error.message : t('hostFailed');
        setAttachments((list) => list.map((a) => (a.localId === pending.localId ? { ...a, status: 'error', error: message } : a)));
      }
    },
    [client, t],
  );

  const addFiles = (files: Iterable<File>) => {
    for (const file of files) {
      const mimeType = file.type || 'application/octet-stream';
      if (!ACCEPTED.test(mimeType)) {
        notify?.(`Unsupported attachment type: ${mimeType}`);
        continue;
      }
      const pending: PendingAttachment = { localId: newLocalId(), name: file.name, mimeType, byteSize: file.size, status: 'queued', file };
      if (mimeType.startsWith('image/') && file.size > IMAGE_LIMIT_BYTES) {
        setAttachments((list) => [...list, { ...pending, status: 'error', error: t('tooLarge') }]);
        continue;
      }
      setAttachments((list) => [...list, pending]);
      void upload(pending);
    }
  };

  const restore = (draft: TurnDraft | undefined, fallbackText: string, kept: PendingAttachment[]) => {
    setText((existing) => (existing.trim() ? existing : (draft?.text ?? fallbackText)));
    setAttachments((list) => (list.length ? list : kept));
  };

  const submit = async (mode: 'primary' | 'steer') => {
    if (submitting) return;
    const body = text.trim();
    const kept = attachments;
    if (mode === 'primary' && paused) {
      setText('');
      await runtime.lifecycle.resume(body || undefined);
      return;
    }
    const failed = kept.filter((a) => a.status === 'error');
    if (failed.length > 0) {
      notify?.(failed.length === 1 ? t('oneFailed') : t('manyFailed', { n: failed.length }));
      return;
    }
    if (kept.some((a) => a.status !== 'ready')) return;
    if (!body && kept.length === 0) return;
    const draft: TurnDraft = { text: body, attachments: kept.map((a) => a.attachment!), agentMode: 'agent' };
    if (mode === 'steer') {
      if (kept.length > 0) {
        notify?.(t('steerAttachments'));
        return;
      }
      if (!streaming) {
        notify?.(t('steerNoRun'));
        return;
      }
    }
    setSubmitting(true);
    setText('');
    setAttachments([]);
    setHistory(null);
    rememberPrompt(pageStorage(), body);
    try {
      const result = mode === 'steer' ? await runtime.lifecycle.steer(draft) : streaming ? await runtime.lifecycle.queue(draft) : await runtime.lifecycle.send(draft);
      if (!result.ok) {
        restore(result.restored, body, kept);
        if (result.error) notify?.(result.error);
      }
    } finally {
      setSubmitting(false);
    }
  };

  const openHistory = (): boolean => {
    const stored = readPromptHistory(pageStorage());
    const own = sessionPrompts.filter((m) => m.role === 'user').map((m) => m.text);
    const entries = historyMenu(stored, own);
    if (entries.length === 0) return false;
    setHistory({ entries, index: 0, saved: text });
    setText(entries[0]!);
    return true;
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const native = event.nativeEvent;
    if (native.isComposing || native.keyCode === 229 || composition.current.active) return;
    if (event.key === 'Enter' && performance.now() - composition.current.endedAt < 100) {
      // The Enter that confirmed an input-method candidate.
      event.preventDefault();
      composition.current.endedAt = 0;
      return;
    }
    if (history) {
      if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
        event.preventDefault();
        const index = history.index + (event.key === 'ArrowUp' ? 1 : -1);
        if (index < 0) {
          setText(history.saved);
          setHistory(null);
        } else if (index < history.entries.length) {
          setHistory({ ...history, index });
          setText(history.entries[index]!);
        }
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setText(history.saved);
        setHistory(null);
        return;
      }
      if (event.key === 'Enter') {
        event.preventDefault();
        setHistory(null);
        return;
      }
    }
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void submit(streaming ? 'steer' : 'primary');
      return;
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      void submit('primary');
      return;
    }
    if (event.key === 'ArrowUp') {
      const el = event.currentTarget;
      if ((text === '' || (el.selectionStart === 0 && el.selectionEnd === 0)) && openHistory()) event.preventDefault();
      return;
    }
    if (event.key === 'Tab' && !event.shiftKey) event.preventDefault();
    if (event.key === 'Escape' && streaming) {
      event.preventDefault();
      setStopping(true);
      void runtime.lifecycle.stop();
    }
  };

  const busy = streaming || runPhase !== 'idle';
  const stopShown = stopping && busy;
  const canSend = Boolean(sessionId) && !submitting && (text.trim() !== '' || attachments.length > 0 || paused);
  return (
    <div className="tavro-composer-dock">
      {queued.length > 0 && (
        <div className="tavro-queue-dock" data-testid="queue-dock">
          <div className="tavro-queue-head">
            <strong>{t('upNext')}</strong> <span>{t('waiting', { n: queued.length })}</span>
            <span className="tavro-queue-hint">{t('queueHint')}</span>
          </div>
          {queued.map((turn) => {
            const count = turn.input.attachments?.length ?? 0;
            return (
              <div key={turn.queuedTurnId} className="tavro-queue-item" data-testid="queue-item" data-queued-turn-id={turn.queuedTurnId}>
                <span className="tavro-queue-text">{turn.input.text || t('attachmentsOnly')}</span>
                {count > 0 && <span>{t('attachmentCount', { n: count, s: count === 1 ? '' : 's' })}</span>}
                <button type="button" title={t('steerQueued')} aria-label={t('steerQueued')} onClick={() => void runtime.lifecycle.sendQueuedTurnNow(turn.queuedTurnId)}>
                  ↳
                </button>
                <button type="button" title={t('removeQueued')} aria-label={t('removeQueued')} onClick={() => void runtime.lifecycle.cancelQueuedTurn(turn.queuedTurnId)}>
                  ×
                </button>
              </div>
            );
          })}
        </div>
      )}
      <div
        className="tavro-composer"
        data-testid="composer"
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => {
          event.preventDefault();
          addFiles(event.dataTransfer.files);
        }}
        title={t('drop')}
      >
        {attachments.length > 0 && (
          <div className="tavro-attachment-shelf" data-testid="attachment-shelf">
            {attachments.map((a) => (
              <span key={a.localId} className="tavro-attachment-chip" data-status={a.status} tabIndex={0}>
                {a.name}
                {(a.status === 'saving' || a.status === 'queued') && <em>{a.mimeType === 'image/gif' ? 'Preparing first frame…' : t('preparing')}</em>}
                {a.status === 'error' && (
                  <>
                    <em title={a.error}>{t('saveFailed')}</em>
                    {a.error !== t('tooLarge') && (
                      <button type="button" onClick={() => void upload(a)}>
                        {t('retry')}
                      </button>
                    )}
                  </>
                )}
                <button type="button" onClick={() => setAttachments((list) => list.filter((x) => x.localId !== a.localId))}>
                  {t('remove')}
                </button>
              </span>
            ))}
          </div>
        )}
        <textarea
          ref={textarea}
          className="tavro-composer-input"
          data-testid="composer-input"
          rows={2}
          value={text}
          disabled={!sessionId}
          placeholder={sessionId ? t('placeholder.agent') : t('placeholder.noSession')}
          onChange={(event) => {
            setText(event.currentTarget.value);
            if (history) setHistory(null);
          }}
          onKeyDown={onKeyDown}
          onCompositionStart={() => {
            composition.current.active = true;
          }}
          onCompositionEnd={() => {
            composition.current = { active: false, endedAt: performance.now() };
          }}
          onPaste={(event) => {
            if (event.clipboardData.files.length > 0) {
              event.preventDefault();
              addFiles(event.clipboardData.files);
            }
          }}
        />
        <div className="tavro-composer-toolbar">
          <input ref={fileInput} type="file" multiple hidden data-testid="composer-file-input" onChange={(event) => event.currentTarget.files && addFiles(event.currentTarget.files)} />
          <button type="button" className="tavro-composer-attach" title={t('attachFile')} aria-label={t('attachFile')} disabled={!sessionId} onClick={() => fileInput.current?.click()}>
            +
          </button>
          <span className="tavro-composer-hint">{t('hint')}</span>
          {paused && (
            <>
              <button type="button" data-testid="composer-continue" onClick={() => void runtime.lifecycle.resume()}>
                {t('continueRun')}
              </button>
              <button type="button" data-testid="composer-discard-pause" onClick={() => void runtime.lifecycle.stop()}>
                {t('discardPause')}
              </button>
            </>
          )}
          {busy && !paused && (
            <>
              <button type="button" data-testid="composer-pause" disabled={runPhase === 'pausing'} onClick={() => void runtime.lifecycle.pause()}>
                {runPhase === 'pausing' ? t('pausing') : t('pause')}
              </button>
              <button
                type="button"
                data-testid="composer-stop"
                disabled={stopShown || runPhase === 'aborting'}
                onClick={() => {
                  setStopping(true);
                  void runtime.lifecycle.stop();
                }}
              >
                {stopShown || runPhase === 'aborting' ? t('stopping') : t('stop')}
              </button>
              <button type="button" data-testid="composer-steer" title={t('steerTitle')} disabled={!text.trim()} onClick={() => void submit('steer')}>
                {t('steer')}
              </button>
            </>
          )}
          <button type="button" className="tavro-composer-send" data-testid="composer-send" disabled={!canSend} title={streaming ? t('queueTitle') : undefined} onClick={() => void submit('primary')}>
            {streaming ? t('queue') : t('send')}
          </button>
        </div>
      </div>
    </div>
  );
}
