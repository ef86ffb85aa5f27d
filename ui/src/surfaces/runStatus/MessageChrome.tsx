import { useEffect, useRef, useState } from 'react';
import type { StateRuntime } from '../../state/runtime';
import type { ChatMessage } from '../../state/types';
import { useSurfaceText } from '../text';
import { runStatusTexts, type RunStatusTextKey } from './runStatus.i18n';

const DELIVERY_KEYS: Record<string, RunStatusTextKey> = {
  pending: 'delivery.pending',
  applying: 'delivery.applying',
  applied: 'delivery.applied',
  expired: 'delivery.expired',
  cancelled: 'delivery.cancelled',
  uncertain: 'delivery.uncertain',
  failed: 'delivery.failed',
};

export function relativeTime(createdAt: string, now = Date.now()): string {
  const at = Date.parse(createdAt);
  if (!Number.isFinite(at)) return '';
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

/** Copy, edit and steering status under a user message; editing opens the inline editor. */
export function UserMessageChrome({ message, runtime, notify, onEdit }: { message: ChatMessage; runtime: StateRuntime; notify?(text: string): void; onEdit?(message: ChatMessage): void }) {
  const t = useSurfaceText(runStatusTexts);
  const [editing, setEditing] = useState(false);
  const editBox = useRef<HTMLDivElement | null>(null);
  // A press outside the editor cancels it, unless a popover, menu or dialog is open.
  useEffect(() => {
    if (!editing) return;
    const onDown = (event: MouseEvent) => {
      if (editBox.current?.contains(event.target as Node)) return;
      if (document.querySelector('[role="dialog"], [role="menu"], [role="listbox"]')) return;
      setEditing(false);
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [editing]);
  const [draft, setDraft] = useState(message.text);
  const delivery = message.instructionDelivery?.kind === 'run-intervention' ? message.instructionDelivery : null;
  const pendingSteer = delivery?.status === 'pending';
  const copy = () =>
    void navigator.clipboard.writeText(message.text).then(
      () => notify?.(t('chrome.copied')),
      () => notify?.(t('chrome.copyFailed')),
    );
  const submit = () => {
    setEditing(false);
    if (pendingSteer && delivery) void runtime.lifecycle.editIntervention(delivery.instructionId, draft);
    else if (onEdit) onEdit({ ...message, text: draft });
    // Editing a sent prompt branches from it (or retries it when nothing changed); it never appends a copy.
    else void runtime.branching.editAndResend(message.id, { text: draft, attachments: message.attachments, contextRefs: message.contextRefs, agentMode: message.agentMode ?? 'agent' });
  };
  const date = new Date(message.createdAt);
  const pad = (n: number) => String(n).padStart(2, '0');
  const fullTime = Number.isFinite(date.getTime())
    ? `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`
    : '';
  return (
    <div className="tavro-user-chrome">
      {delivery && DELIVERY_KEYS[delivery.status] && (
        <span className="tavro-delivery-status" data-delivery-status={delivery.status}>
          {t(DELIVERY_KEYS[delivery.status]!)}
        </span>
      )}
      <span className="tavro-user-time" title={fullTime}>
        {relativeTime(message.createdAt)}
      </span>
      <button type="button" className="tavro-chrome-action" data-action="copy" onClick={copy}>
        {t('chrome.copy')}
      </button>
      <button type="button" className="tavro-chrome-action" data-action="edit" onClick={() => setEditing(true)}>
        {t('chrome.edit')}
      </button>
      {pendingSteer && delivery && (
        <button type="button" className="tavro-chrome-action" data-action="cancel-steer" onClick={() => void runtime.lifecycle.cancelIntervention(delivery.instructionId)}>
          {t('chrome.cancel')}
        </button>
      )}
      {editing && (
        <div className="message-edit-box" data-testid="message-edit-box" ref={editBox}>
          <textarea
            rows={3}
            style={{ minHeight: 74 }}
            autoFocus
            value={draft}
            onFocus={(event) => event.currentTarget.setSelectionRange(event.currentTarget.value.length, event.currentTarget.value.length)}
            onChange={(event) => setDraft(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === 'Escape') setEditing(false);
            }}
          />
          <button type="button" onClick={() => setEditing(false)}>
            {t('chrome.cancel')}
          </button>
          <button type="button" onClick={submit}>
            {pendingSteer ? t('chrome.saveAdjust') : draft === message.text ? t('chrome.retry') : t('chrome.sendNew')}
          </button>
        </div>
      )}
    </div>
  );
}
