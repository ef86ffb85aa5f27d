import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import type { StateRuntime } from '../../state/runtime';
import type { ChatMessage } from '../../state/types';
import { fill, useSurfaceLocale, useSurfaceText, type SurfaceLocale } from '../text';
import { runStatusTexts, type RunStatusTextKey } from './runStatus.i18n';
import { bubbleCollapsible, bubbleWords, editSubmitKind } from './userBubble';
import { registerMessageEditor } from '../contextActions/messageEditRequests';
import { readContextRef } from '../contextActions/references';
import { shownRefLabel } from '../contextActions/refLabels';

const DELIVERY_KEYS: Record<string, RunStatusTextKey> = {
  pending: 'delivery.pending',
  applying: 'delivery.applying',
  applied: 'delivery.applied',
  expired: 'delivery.expired',
  cancelled: 'delivery.cancelled',
  uncertain: 'delivery.uncertain',
  failed: 'delivery.failed',
};

const SUBMIT_KEYS: Record<ReturnType<typeof editSubmitKind>, RunStatusTextKey> = {
  'save-adjust': 'chrome.saveAdjust',
  retry: 'chrome.retry',
  'send-new': 'chrome.sendNew',
};

/** "just now", "{n}min ago", "{n}h ago" or "{n}d ago" (刚刚, {n} 分钟前, …); empty for an unreadable date. */
export function relativeTime(createdAt: string, locale: SurfaceLocale, now = Date.now()): string {
  const at = Date.parse(createdAt);
  if (!Number.isFinite(at)) return '';
  const minutes = Math.floor((now - at) / 60_000);
  const say = (key: RunStatusTextKey, n?: number) => fill(runStatusTexts[key], locale, n === undefined ? undefined : { n });
  if (minutes < 1) return say('time.justNow');
  if (minutes < 60) return say('time.minutes', minutes);
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return say('time.hours', hours);
  return say('time.days', Math.floor(hours / 24));
}

/** "YYYY-MM-DD HH:MM:SS" in local time, 24-hour; empty for an unreadable date. */
export function fullLocalTime(createdAt: string): string {
  const date = new Date(createdAt);
  if (!Number.isFinite(date.getTime())) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

function label(value: unknown, fallback: string): string {
  const record = (value ?? {}) as Record<string, unknown>;
  const name = [record.name, record.label, record.title, record.path, record.fileName, record.id].find((entry) => typeof entry === 'string' && entry.trim());
  return typeof name === 'string' ? name.split('/').pop() || name : fallback;
}

/** A sent reference as its chip said it: a label the page gave it is read in the page's language. */
function refText(value: unknown, locale: SurfaceLocale, fallback: string): string {
  const ref = readContextRef(value);
  return label(ref ? { label: shownRefLabel(ref, locale) } : value, fallback);
}

function selectingText(): boolean {
  const selection = typeof window.getSelection === 'function' ? window.getSelection() : null;
  return Boolean(selection && !selection.isCollapsed && selection.toString().trim() !== '');
}

/** The branch switcher of a message that has siblings; disabled while a run streams. */
export interface BranchSwitcherModel {
  index: number;
  count: number;
  disabled: boolean;
  go(offset: -1 | 1): void;
}

export interface UserMessageProps {
  message: ChatMessage;
  runtime: StateRuntime;
  /** The newest prompt of the transcript: an unchanged edit of it retries. */
  lastPrompt: boolean;
  streaming: boolean;
  branch: BranchSwitcherModel | null;
  notify?(text: string): void;
  onEdit?(message: ChatMessage): void;
}

/** A user prompt: its bubble (slash command header, folding), steering status, actions and inline editor. */
export function UserMessage(props: UserMessageProps) {
  const { message } = props;
  const t = useSurfaceText(runStatusTexts);
  const locale = useSurfaceLocale();
  const [editing, setEditing] = useState(false);
  useEffect(() => registerMessageEditor(message.id, () => setEditing(true)), [message.id]);
  const delivery = message.instructionDelivery?.kind === 'run-intervention' ? message.instructionDelivery : null;
  const forked = props.branch !== null;
  return (
    <div className="tavro-user-message">
      <div className="tavro-message role-user" data-message-id={message.id} data-role="user">
        <UserBubble message={message} onDoubleClick={forked ? () => setEditing(true) : undefined} />
      </div>
      <div className="tavro-user-chrome">
        {delivery && DELIVERY_KEYS[delivery.status] && (
          <span className="tavro-delivery-status" data-delivery-status={delivery.status}>
            {t(DELIVERY_KEYS[delivery.status]!)}
          </span>
        )}
        {props.branch && <BranchSwitcher branch={props.branch} />}
        {forked && (
          <span className="tavro-forked-note" data-testid="forked-prompt-note">
            {t('chrome.forkedNote')}
          </span>
        )}
        <span className="tavro-user-time" title={fullLocalTime(message.createdAt)}>
          {relativeTime(message.createdAt, locale)}
        </span>
        <CopyAction text={message.text} notify={props.notify} />
        <button type="button" className="tavro-chrome-action" data-action="edit" onClick={() => setEditing(true)}>
          {t('chrome.edit')}
        </button>
        {delivery?.status === 'pending' && (
          <button type="button" className="tavro-chrome-action" data-action="cancel-steer" onClick={() => void props.runtime.lifecycle.cancelIntervention(delivery.instructionId)}>
            {t('chrome.cancel')}
          </button>
        )}
      </div>
      {editing && <InlineEditor {...props} onClose={() => setEditing(false)} />}
    </div>
  );
}

function CopyAction({ text, notify }: { text: string; notify?(text: string): void }) {
  const t = useSurfaceText(runStatusTexts);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () =>
    void navigator.clipboard.writeText(text).then(
      () => {
        setCopied(true);
        notify?.(t('chrome.copied'));
      },
      () => notify?.(t('chrome.copyFailed')),
    );
  return (
    <button type="button" className="tavro-chrome-action" data-action="copy" onClick={copy}>
      {copied ? t('chrome.copied') : t('chrome.copy')}
    </button>
  );
}

export function BranchSwitcher({ branch }: { branch: BranchSwitcherModel }) {
  return (
    <span className="tavro-branch-switcher" data-testid="branch-switcher">
      <button type="button" aria-label="‹" disabled={branch.disabled || branch.index === 0} onClick={() => branch.go(-1)}>
        ‹
      </button>
      <span className="tavro-branch-position">{`${branch.index + 1}/${branch.count}`}</span>
      <button type="button" aria-label="›" disabled={branch.disabled || branch.index >= branch.count - 1} onClick={() => branch.go(1)}>
        ›
      </button>
    </span>
  );
}

/** The prompt text, a slash command as its own header, folded when tall or carrying attachments. */
export function UserBubble({ message, onDoubleClick }: { message: ChatMessage; onDoubleClick?(): void }) {
  const t = useSurfaceText(runStatusTexts);
  const locale = useSurfaceLocale();
  const { skill, slash, body } = useMemo(() => bubbleWords(message.text), [message.text]);
  const textRef = useRef<HTMLDivElement | null>(null);
  const [textHeight, setTextHeight] = useState(0);
  const [collapsed, setCollapsed] = useState(true);
  useLayoutEffect(() => {
    const el = textRef.current;
    if (!el) return;
    const measure = () => setTextHeight(el.scrollHeight);
    // The observer's first report comes after the browser's own layout, before paint; reading
    // scrollHeight here instead forced a layout per bubble while a history page mounted.
    if (typeof ResizeObserver !== 'function') {
      measure();
      return;
    }
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [body]);
  const attachments = message.attachments ?? [];
  const refs = message.contextRefs ?? [];
  const collapsible = bubbleCollapsible(attachments.length, textHeight);
  const folded = collapsible && collapsed;
  const toggle = () => {
    if (!collapsible || selectingText()) return;
    setCollapsed(!collapsed);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    toggle();
  };
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if ((event.target as HTMLElement).closest('a, button')) return;
    toggle();
  };
  return (
    <div
      className={`tavro-user-bubble${collapsible ? ' is-collapsible' : ''}${folded ? ' is-collapsed' : ''}`}
      data-testid="user-bubble"
      data-collapsed={collapsible ? (folded ? 'true' : 'false') : undefined}
      role={collapsible ? 'button' : undefined}
      tabIndex={collapsible ? 0 : undefined}
      aria-expanded={collapsible ? !folded : undefined}
      title={folded ? t('bubble.expand') : undefined}
      onClick={onClick}
      onKeyDown={collapsible ? onKeyDown : undefined}
      onDoubleClick={onDoubleClick}
    >
      {skill && (
        <div className="tavro-user-slash">
          <span className="tavro-user-skill-chip" data-testid="user-skill-chip" title={t('bubble.skill')}>
            {skill}
          </span>
        </div>
      )}
      {slash && (
        <div className="tavro-user-slash" data-testid="user-slash-command">
          <span className="tavro-user-slash-ribbon" aria-hidden />
          {`/${slash.command}`}
        </div>
      )}
      <div ref={textRef} className="tavro-user-text">
        {body}
      </div>
      {!folded && (attachments.length > 0 || refs.length > 0) && (
        <div className="tavro-user-attachments">
          {attachments.map((attachment, index) => (
            <span key={attachment.id ?? index} className="tavro-user-attachment" data-kind={typeof attachment.kind === 'string' ? attachment.kind : undefined}>
              {label(attachment, t('bubble.attachment'))}
            </span>
          ))}
          {refs.map((ref, index) => (
            <span key={index} className="tavro-user-context-ref">
              {refText(ref, locale, t('bubble.context'))}
            </span>
          ))}
        </div>
      )}
      {folded && attachments.length > 0 && <span className="tavro-user-attachment-count">{t('bubble.attachments', { n: attachments.length, s: attachments.length === 1 ? '' : 's' })}</span>}
    </div>
  );
}

function InlineEditor(props: UserMessageProps & { onClose(): void }) {
  const { message, runtime, onClose } = props;
  const t = useSurfaceText(runStatusTexts);
  const box = useRef<HTMLDivElement | null>(null);
  const [draft, setDraft] = useState(message.text);
  const delivery = message.instructionDelivery?.kind === 'run-intervention' ? message.instructionDelivery : null;
  const pendingSteer = delivery?.status === 'pending';
  const unchanged = draft === message.text;
  const kind = editSubmitKind({ pendingSteer, unchanged, lastPrompt: props.lastPrompt });
  const canBranch = !pendingSteer && !props.streaming;
  // A press outside the editor cancels it, unless a popover, menu or dialog is open.
  useEffect(() => {
    const onDown = (event: globalThis.MouseEvent) => {
      if (box.current?.contains(event.target as Node)) return;
      if (overlayOpen()) return;
      onClose();
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [onClose]);
  const draftInput = { text: draft, attachments: message.attachments, contextRefs: message.contextRefs, agentMode: message.agentMode ?? 'agent' };
  const submit = () => {
    onClose();
    if (pendingSteer && delivery) void runtime.lifecycle.editIntervention(delivery.instructionId, draft);
    else if (props.onEdit) props.onEdit({ ...message, text: draft });
    else if (kind === 'retry') void runtime.branching.retry(message.id, false);
    // Editing a sent prompt branches from it; it never appends a copy.
    else void runtime.branching.editAndResend(message.id, draftInput);
  };
  const openBranch = () => {
    onClose();
    // The current reply stays on its own branch; an unchanged prompt asks for another answer beside it.
    if (unchanged) void runtime.branching.retry(message.id, true);
    else void runtime.branching.editAndResend(message.id, draftInput);
  };
  return (
    <div className="message-edit-box" data-testid="message-edit-box" ref={box}>
      <textarea
        rows={3}
        style={{ minHeight: 74 }}
        autoFocus
        value={draft}
        onFocus={(event) => event.currentTarget.setSelectionRange(event.currentTarget.value.length, event.currentTarget.value.length)}
        onChange={(event) => setDraft(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === 'Escape' && !overlayOpen()) {
            event.stopPropagation();
            onClose();
          }
        }}
      />
      <div className="message-edit-actions">
        <button type="button" onClick={onClose}>
          {t('chrome.cancel')}
        </button>
        {canBranch && (
          <button type="button" data-action="open-branch" title={t('chrome.branchHint')} onClick={openBranch}>
            {t('chrome.branch')}
          </button>
        )}
        <button type="button" data-action="submit-edit" className="is-primary" onClick={submit}>
          {t(SUBMIT_KEYS[kind])}
        </button>
      </div>
    </div>
  );
}

function overlayOpen(): boolean {
  return Boolean(document.querySelector('[role="dialog"], [role="menu"], [role="listbox"], [data-popover-open="true"]'));
}
