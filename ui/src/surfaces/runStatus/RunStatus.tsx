import './runStatus.css';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useNow } from './useNow';
import type { BackendOption, ChatMessage, CompactionActivity, PermissionPrompt, RunRecord } from '../../state/types';
import { toolActionVerb } from '../messages/toolModel';
import type { ToolCallLike } from '../messages/types';
import { useSurfaceLocale, useSurfaceText, type SurfaceLocale } from '../text';
import { errorCardModel, formatElapsed, type ErrorPrimaryAction, formatTokenEstimate, idleLoopDiagnostics, idleLoopNotice, loopDuration, TokenCounter } from './format';
import { PHRASES, runStatusTexts, type RunStatusTextKey } from './runStatus.i18n';

function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

const PHASE_KIND: Record<string, string> = {
  accepted: 'preparing',
  preparing: 'preparing',
  'connecting-model': 'connecting-model',
  'waiting-first-token': 'waiting-first-token',
  streaming: 'waiting-first-token',
  'tool-running': 'waiting-first-token',
  'waiting-permission': 'waiting-permission',
  'waiting-subagents': 'waiting-subagents',
  'waiting-resource': 'connecting-model',
  pausing: 'stopping',
  cancelling: 'stopping',
};

function toolLabel(name: string): string {
  return name.replace(/^mcp__?/, '').replace(/__/g, ' / ');
}

const VERB_ZH: Record<string, string> = {
  read: '读取',
  edited: '编辑',
  edit: '编辑',
  'ran command': '执行',
  searched: '搜索',
  explored: '浏览',
  fetched: '获取',
  'generated image': '生成图片',
};

/** The running tool's action verb as the footer prints it: Chinese for the common verbs, Git verbs as "Git …". */
export function runningVerb(verb: string, locale: SurfaceLocale): string {
  if (locale !== 'zh-CN') return verb;
  const key = verb.trim().toLowerCase();
  if (VERB_ZH[key]) return VERB_ZH[key];
  if (key.startsWith('git')) return `Git${verb.trim().slice(3)}`;
  return verb;
}

function clipDetail(detail: string): string {
  const collapsed = detail.replace(/\s+/g, ' ').trim();
  if (collapsed.length <= 72) return collapsed;
  return collapsed.includes('/') ? `…${collapsed.slice(-71)}` : `${collapsed.slice(0, 71)}…`;
}

export interface RunStatusFooterProps {
  messages: ChatMessage[];
  runId: string | null;
  phase: string | null;
  startedAt: number | null;
  fallbackStartedAt: number | null;
  skillName?: string | null;
  animation?: string;
}

/** What the agent is doing in the live turn, and for how long. */
export function RunStatusFooter(props: RunStatusFooterProps) {
  const t = useSurfaceText(runStatusTexts);
  const locale = useSurfaceLocale();
  const now = useNow(1000);
  const [rotation, setRotation] = useState(0);
  const [peak, setPeak] = useState<{ runId: string | null; tokens: number }>({ runId: props.runId, tokens: 0 });
  useEffect(() => {
    if (prefersReducedMotion()) return;
    const timer = setInterval(() => setRotation((value) => value + 1), 1800);
    return () => clearInterval(timer);
  }, []);
  const runMessages = props.runId ? props.messages.filter((m) => m.runId === props.runId || m.status === 'streaming') : props.messages;
  // The footer re-renders with every streamed frame: only the newly appended text is counted.
  const [counter] = useState(() => new TokenCounter());
  const counted = counter.estimate(runMessages);
  // The estimate never goes down within a run, even when retention trims a message.
  if (peak.runId !== props.runId || counted > peak.tokens) setPeak({ runId: props.runId, tokens: peak.runId !== props.runId ? counted : Math.max(peak.tokens, counted) });
  const tokens = peak.runId === props.runId ? Math.max(peak.tokens, counted) : counted;
  const start = props.startedAt ?? props.fallbackStartedAt ?? now;
  const elapsed = Math.max(0, now - start);
  const runningTool = [...props.messages].reverse().flatMap((m) => [...m.tools].reverse()).find((tool) => tool.status === 'running');
  let phrase: string;
  if (runningTool) {
    const presentation = (runningTool.presentation ?? {}) as Record<string, unknown>;
    const detailSource = [presentation.command, Array.isArray(presentation.targetPaths) ? presentation.targetPaths[0] : undefined, presentation.summary].find(
      (value) => typeof value === 'string' && value.trim(),
    ) as string | undefined;
    phrase = detailSource ? `${runningVerb(toolActionVerb(runningTool as ToolCallLike), locale)} ${clipDetail(detailSource)}` : t('footer.running', { tool: toolLabel(runningTool.toolName) });
    if (elapsed > 15_000) phrase = rotation % 2 === 0 ? t('footer.longer', { phrase }) : PHRASES.longer![locale][1]!;
  } else {
    const kind = props.phase ? (PHASE_KIND[props.phase] ?? 'working') : 'connecting-model';
    const set = elapsed > 15_000 && kind !== 'stopping' && kind !== 'waiting-permission' ? PHRASES.longer! : PHRASES[kind]!;
    phrase = set[locale][rotation % set[locale].length]!;
  }
  return (
    <div className="run-status-footer" data-testid="run-status-footer" role="status" aria-live="polite">
      {props.skillName && (
        <span className="run-status-skill">
          {t('footer.skill')}
          {props.skillName}
        </span>
      )}
      <span className="run-status-locator" data-animation={props.animation ?? 'radial-bellow'} aria-label={t('footer.locator')} />
      <span className="run-status-phrase">{phrase}</span>
      <span className="run-status-fact" data-fact="elapsed">
        {formatElapsed(elapsed)}
      </span>
      {tokens > 0 && (
        <span className="run-status-fact" data-fact="tokens">
          {t('footer.tokens', { n: formatTokenEstimate(tokens) })}
        </span>
      )}
    </div>
  );
}

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return Boolean(target.closest('input, textarea, select, button, a, [contenteditable="true"], [role="menu"], [role="dialog"], [role="listbox"]'));
}

export interface PermissionBarProps {
  /** The shown request: the first queued one of the active session or of a subagent of it. */
  prompt: PermissionPrompt | null;
  /** How many other requests wait behind it. */
  moreCount: number;
  projectPath: string | null;
  /** Where the request comes from when it is not the active session itself. */
  origin?: { kind: 'subagent' | 'other-session'; name: string } | null;
  /** The external agent backend that decides with its own options, by name. */
  agentName?: string;
  onDecide(requestId: string, decision: 'allow' | 'deny', scope?: 'once' | 'session' | 'project'): void;
}

const BACKEND_CHOICE: Record<BackendOption['kind'], { decision: 'allow' | 'deny'; scope: 'once' | 'session'; label: string }> = {
  allow_once: { decision: 'allow', scope: 'once', label: 'perm.allowOnce' },
  allow_always: { decision: 'allow', scope: 'session', label: 'perm.allowSession' },
  reject_once: { decision: 'deny', scope: 'once', label: 'perm.deny' },
  reject_always: { decision: 'deny', scope: 'session', label: 'perm.denyAlways' },
};

/** The waiting permission request, above the composer. */
export function PermissionBar(props: PermissionBarProps) {
  // A new request starts with its own details state.
  return props.prompt ? <PermissionCard key={props.prompt.requestId} {...props} prompt={props.prompt} /> : null;
}

function PermissionCard({ prompt, moreCount, projectPath, origin, agentName, onDecide }: PermissionBarProps & { prompt: PermissionPrompt }) {
  const t = useSurfaceText(runStatusTexts);
  const context = prompt.context;
  const destructive = context?.destructive === true;
  const secret = context?.secretRelated === true;
  const outside = context?.outsideWorkspace === true;
  const [open, setOpen] = useState(destructive || secret || outside || !context || context.kind === 'unknown');
  const [stamping, setStamping] = useState(false);
  const decideRef = useRef(onDecide);
  useLayoutEffect(() => {
    decideRef.current = onDecide;
  });
  const requestId = prompt.requestId;
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isTextTarget(event.target) || document.querySelector('[role="dialog"][aria-modal="true"]')) return;
      if (event.key === 'Enter' && !timer) {
        event.preventDefault();
        setStamping(true);
        timer = setTimeout(() => decideRef.current(requestId, 'allow', 'session'), 160);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        decideRef.current(requestId, 'deny');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      if (timer) clearTimeout(timer);
    };
  }, [requestId]);
  const title = [context?.summary, context?.command, context?.host, context?.paths?.[0], prompt.action].find((value) => typeof value === 'string' && value.trim()) ?? '';
  // A standing project rule is offered only for bounded requests: nothing destructive, secret or outside the workspace.
  const canProject = Boolean(projectPath) && Boolean(context) && context?.kind !== 'unknown' && !destructive && !secret && !outside;
  const letters = ['A', 'B', canProject ? 'C' : null].filter(Boolean) as string[];
  const denyLetter = String.fromCharCode(letters[letters.length - 1]!.charCodeAt(0) + 1);
  const backendOptions = context?.backendOptions ?? [];
  const ordered = [...backendOptions].sort((a, b) => Number(a.kind.startsWith('reject')) - Number(b.kind.startsWith('reject')));
  return (
    <div
      className={`permission-bar tone-${destructive || secret ? 'danger' : 'warning'}${stamping ? ' is-stamping' : ''}`}
      data-testid="permission-bar"
      data-request-id={prompt.requestId}
      role="alertdialog"
      aria-label={t('perm.status')}
    >
      <div className="permission-bar-head">
        <span className="permission-bar-status">{t('perm.status')}</span>
        <span className="permission-bar-title">{title}</span>
        {moreCount > 0 && <span className="permission-bar-more">{t('perm.more', { n: moreCount })}</span>}
      </div>
      <div className="permission-bar-facts">
        {outside && context?.reason && <span>{context.reason}</span>}
        {origin && <span>{`${origin.kind === 'subagent' ? t('perm.subagent') : t('perm.otherSession')} · ${origin.name}`}</span>}
        {context?.cwd && <span>{`${t('perm.workspace')} · ${context.cwd}`}</span>}
        <span>{`${t('perm.rule')} · ${prompt.defaultDecision}`}</span>
        {destructive && <span>{t('perm.risk')}</span>}
      </div>
      <button type="button" className="permission-bar-details-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? t('perm.collapse') : t('perm.expand')}
      </button>
      {open && prompt.detail && <pre className="permission-bar-detail">{prompt.detail}</pre>}
      {ordered.length > 0 ? (
        <div className="permission-bar-actions">
          {ordered.map((option, index) => {
            const choice = BACKEND_CHOICE[option.kind];
            return (
              <button
                key={option.optionId}
                type="button"
                data-decision={option.kind}
                className={choice.decision === 'deny' ? 'is-danger' : index === 0 ? 'is-primary' : undefined}
                onClick={() => onDecide(prompt.requestId, choice.decision, choice.scope)}
              >
                <kbd>{String.fromCharCode(65 + index)}</kbd> {t(choice.label as RunStatusTextKey)}
              </button>
            );
          })}
          <div className="permission-bar-note">{t('perm.agentNote', { agent: agentName ?? 'agent' })}</div>
        </div>
      ) : (
      <div className="permission-bar-actions">
        <button type="button" data-decision="allow-session" className="is-primary" title={`${t('perm.allowSession')} (Enter)`} onClick={() => onDecide(prompt.requestId, 'allow', 'session')}>
          <kbd>A</kbd> {t('perm.allowSession')}
        </button>
        <button type="button" data-decision="allow-once" onClick={() => onDecide(prompt.requestId, 'allow', 'once')}>
          <kbd>B</kbd> {t('perm.allowOnce')}
        </button>
        {canProject && (
          <button type="button" data-decision="allow-project" onClick={() => onDecide(prompt.requestId, 'allow', 'project')}>
            <kbd>C</kbd> {t('perm.allowProject')}
          </button>
        )}
        <button type="button" data-decision="deny" className="is-danger" title={`${t('perm.deny')} (Esc)`} onClick={() => onDecide(prompt.requestId, 'deny')}>
          <kbd>{denyLetter}</kbd> {t('perm.deny')}
        </button>
      </div>
      )}
      <div className="permission-bar-hint">{`Enter ${t('perm.allowSession')} · Esc ${t('perm.deny')}`}</div>
    </div>
  );
}

async function copyText(value: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(value);
    return true;
  } catch {
    return false;
  }
}

export interface TurnErrorCardProps {
  message: ChatMessage | undefined;
  run: RunRecord | undefined;
  canContinue: boolean;
  onRetry(): void;
  onContinue(): void;
  onStartOver(): void;
  /** The failure's own remedy: the model settings, or the composer's model picker. */
  onAction?(action: ErrorPrimaryAction): void;
  notify?(text: string): void;
}

export function TurnErrorCard(props: TurnErrorCardProps) {
  const t = useSurfaceText(runStatusTexts);
  const [copied, setCopied] = useState(false);
  const failure = props.message?.failure;
  const model = errorCardModel(props.message, failure, props.run?.terminalMessage, t('err.generic'));
  const detail = model.detail ?? t('err.noDetail');
  const copy = () =>
    void copyText(detail).then((ok) => {
      props.notify?.(ok ? t('err.copiedToast') : t('err.copyFailed'));
      if (ok) {
        setCopied(true);
        setTimeout(() => setCopied(false), 2000);
      }
    });
  const again = props.canContinue ? (
    <button key="again" type="button" className={model.primary === 'retry' ? 'is-primary' : undefined} onClick={props.onContinue}>
      {t('err.continue')}
    </button>
  ) : (
    <button key="again" type="button" className={model.primary === 'retry' ? 'is-primary' : undefined} onClick={props.onRetry}>
      {t('err.retry')}
    </button>
  );
  const remedy =
    model.primary === 'settings' || model.primary === 'switch-model' ? (
      <button key="remedy" type="button" className="is-primary" onClick={() => props.onAction?.(model.primary)}>
        {t(model.primary === 'settings' ? 'err.openSettings' : 'err.switchModel')}
      </button>
    ) : null;
  return (
    <div className="turn-error-card" data-testid="turn-error-card" role="alert" data-category={model.category} data-primary-action={model.primary}>
      <div className="turn-error-card-head">
        <span className="turn-error-card-title">{model.extraUsage ? t('err.extraUsage') : t(model.titleKey)}</span>
        {model.category !== 'unknown' && <span className="turn-error-card-tag">{model.category}</span>}
      </div>
      <div className="turn-error-card-detail">{detail}</div>
      <div className="turn-error-card-actions">
        {model.primary === 'copy' ? null : [remedy, again]}
        <button type="button" onClick={props.onStartOver}>
          {t('err.startOver')}
        </button>
        <button type="button" className={model.primary === 'copy' ? 'is-primary' : undefined} onClick={copy}>
          {copied ? t('err.copied') : t('err.copy')}
        </button>
      </div>
    </div>
  );
}

export function TruncationCard({ onContinue }: { onContinue(): void }) {
  const t = useSurfaceText(runStatusTexts);
  return (
    <div className="turn-truncated-card" data-testid="turn-truncated-card" role="status">
      <strong>{t('trunc.title')}</strong>
      <p>{t('trunc.body')}</p>
      <button type="button" onClick={onContinue}>
        {t('err.continue')}
      </button>
    </div>
  );
}

/** The notice that a run repeated the same tool calls or text. */
export function IdleLoopCard({ run, onDismiss, notify }: { run: RunRecord; onDismiss(runId: string): void; notify?(text: string): void }) {
  const t = useSurfaceText(runStatusTexts);
  const notice = idleLoopNotice(run.idleLoop);
  if (!notice) return null;
  const duration = loopDuration(notice.durationMs);
  const looping = notice.state === 'looping';
  return (
    <div
      className={`run-idle-loop-card is-${notice.state}`}
      data-testid="run-idle-loop-card"
      data-variant={notice.state}
      role="status"
      aria-live={looping ? 'polite' : 'off'}
    >
      <div className="run-idle-loop-head">
        <strong>{t(`idle.title.${notice.state}` as RunStatusTextKey)}</strong>
        {notice.model && <span className="run-idle-loop-model">{notice.model}</span>}
        {notice.firstToolCall !== null && notice.lastToolCall !== null && <span>{t('idle.calls', { a: notice.firstToolCall, b: notice.lastToolCall })}</span>}
        {duration && <span>{t('idle.duration', duration)}</span>}
      </div>
      {notice.repeatedCalls.length > 0 && (
        <ul className="run-idle-loop-calls">
          {notice.repeatedCalls.map((call) => (
            <li key={call.name}>
              <code>{call.name}</code> {t('idle.times', { n: call.count })}
            </li>
          ))}
        </ul>
      )}
      {typeof notice.textRepeat === 'string' && <blockquote className="run-idle-loop-text" title={t('idle.text')}>{notice.textRepeat}</blockquote>}
      <div className="run-idle-loop-actions">
        <button type="button" data-testid="idle-loop-dismiss" onClick={() => onDismiss(run.runId)}>
          {t('idle.dismiss')}
        </button>
        <button
          type="button"
          onClick={() => void copyText(idleLoopDiagnostics(notice)).then((ok) => notify?.(ok ? t('chrome.copied') : t('chrome.copyFailed')))}
        >
          {t('idle.copy')}
        </button>
      </div>
    </div>
  );
}

export function formatCompactTokens(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1).replace(/\.0$/, '')}M`;
  if (n >= 10_000) return `${Math.round(n / 1000)}K`;
  if (n >= 1000) return `${(n / 1000).toFixed(1)}K`;
  return `${n}`;
}

function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  const s = ms / 1000;
  return s < 10 ? `${s.toFixed(1)}s` : `${Math.round(s)}s`;
}

/** The seam a context compaction leaves in the transcript. */
export function CompactionSeam({ activity, onAbort }: { activity: CompactionActivity; onAbort(): void }) {
  const t = useSurfaceText(runStatusTexts);
  const now = useNow(1000, activity.phase === 'running');
  const label = { running: t('seam.running'), succeeded: t('seam.succeeded'), failed: t('seam.failed'), cancelled: t('seam.cancelled') }[activity.phase];
  const glyph = { running: '◌', succeeded: '✓', failed: '✕', cancelled: '–' }[activity.phase];
  const facts: string[] = [];
  if (activity.phase === 'running') facts.push(formatElapsed(now - activity.startedAt));
  if (activity.phase === 'succeeded' && activity.tokensBefore && activity.tokensAfter !== undefined) {
    facts.push(`${formatCompactTokens(activity.tokensBefore)} → ${formatCompactTokens(activity.tokensAfter)}`);
    facts.push(`−${Math.round((1 - activity.tokensAfter / activity.tokensBefore) * 100)}%`);
  }
  if (activity.durationMs !== undefined) facts.push(formatDuration(activity.durationMs));
  if (activity.phase === 'failed' && activity.message && activity.message !== 'Compaction finished with errors') facts.push(activity.message);
  if (activity.phase === 'cancelled') facts.push(t('seam.unchanged'));
  return (
    <div className="tavro-compaction-seam" data-testid="compaction-seam" data-phase={activity.phase}>
      <span className="tavro-compaction-pill">
        <span aria-hidden>{glyph}</span> {label}
        {facts.map((fact) => (
          <span key={fact} className="tavro-compaction-fact">
            {fact}
          </span>
        ))}
        {activity.phase === 'running' && (
          <button type="button" onClick={onAbort}>
            {t('seam.abort')}
          </button>
        )}
      </span>
    </div>
  );
}
