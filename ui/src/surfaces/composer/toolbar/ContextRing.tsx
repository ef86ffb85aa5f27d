import { Tooltip } from '@mantine/core';
import '../../../styles/mantinePopups.css';
import { useAppSelector } from '../../../state/store';
import type { SurfaceText } from '../../text';
import type { composerTexts } from '../composer.i18n';
import { formatTokens, generationSpeed, readSessionUsage, readStepCount, ringFigures } from './statusFigures';
import type { HostData } from './useHostData';

export interface SessionUsageReply {
  usage: ReturnType<typeof readSessionUsage>;
  steps: number | null;
  lastRequest: unknown;
}

export function readUsageReply(data: unknown): SessionUsageReply {
  const root = data && typeof data === 'object' ? (data as Record<string, unknown>) : {};
  return { usage: readSessionUsage(data), steps: readStepCount(data), lastRequest: root.lastRequest ?? null };
}

function percent(ratio: number): string {
  return `${Math.round(ratio * 100)}%`;
}

const RADIUS = 7;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export interface ContextRingProps {
  t: SurfaceText<keyof typeof composerTexts>;
  usage: HostData<SessionUsageReply>;
  /** The selected model's window, used when the context snapshot does not name one. */
  modelWindow?: number;
}

/** How full the context window is, and the session's token totals and cache hit in the tooltip. */
export function ContextRing({ t, usage, modelWindow }: ContextRingProps) {
  const snapshot = useAppSelector((s) => s.contextTelemetry.displayed);
  const contextUsage = useAppSelector((s) => s.contextUsage);
  const sessionId = useAppSelector((s) => s.activeSessionId);
  const shown = snapshot && snapshot.sessionId === sessionId ? snapshot : null;
  const context = {
    tokensUsed: shown?.tokensUsed ?? contextUsage?.tokens,
    contextWindow: shown?.contextWindow ?? contextUsage?.contextWindow ?? modelWindow,
  };
  const figures = ringFigures(context, usage.status === 'ready' ? usage.value.usage : null);
  const ratio = figures.ratio ?? 0;
  const label = (
    <div className="tavro-toolbar-tooltip" data-testid="context-ring-details">
      <div>
        {figures.ratio !== null && figures.used !== null && figures.window !== null
          ? t('ring.context', { used: formatTokens(figures.used), window: formatTokens(figures.window), percent: percent(figures.ratio) })
          : t('ring.contextUnknown')}
      </div>
      <div>{t('ring.total', { n: formatTokens(figures.sessionTotal) })}</div>
      <div>{figures.cacheHit === null ? t('ring.cacheNone') : t('ring.cacheHit', { percent: percent(figures.cacheHit) })}</div>
      <div className="tavro-toolbar-note">{t('ring.tooltip')}</div>
    </div>
  );
  return (
    <Tooltip label={label} withinPortal multiline w={260} position="top">
      <span
        className="tavro-context-ring"
        data-testid="context-ring"
        data-ratio={figures.ratio === null ? '' : figures.ratio.toFixed(4)}
        data-cache-hit={figures.cacheHit === null ? '' : figures.cacheHit.toFixed(4)}
        data-level={ratio >= 0.9 ? 'high' : ratio >= 0.7 ? 'warn' : 'ok'}
        aria-label={t('ring.tooltip')}
        tabIndex={0}
      >
        <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden>
          <circle cx="9" cy="9" r={RADIUS} fill="none" strokeWidth="2.5" className="tavro-context-ring-track" />
          <circle
            cx="9"
            cy="9"
            r={RADIUS}
            fill="none"
            strokeWidth="2.5"
            className="tavro-context-ring-fill"
            strokeDasharray={`${CIRCUMFERENCE * ratio} ${CIRCUMFERENCE}`}
            transform="rotate(-90 9 9)"
          />
        </svg>
      </span>
    </Tooltip>
  );
}

const NO_MESSAGES: never[] = [];

/** Turns, steps and the latest request's generation speed. */
export function StatsLine({ t, usage }: { t: SurfaceText<keyof typeof composerTexts>; usage: HostData<SessionUsageReply> }) {
  const turns = useAppSelector((s) => (s.activeSessionId ? s.messages : NO_MESSAGES).reduce((n, message) => n + (message.role === 'user' ? 1 : 0), 0));
  const storedLast = useAppSelector((s) => s.contextTelemetry.lastRequestUsage);
  const reply = usage.status === 'ready' ? usage.value : null;
  const speed = generationSpeed(reply?.lastRequest ?? storedLast);
  const parts = [t(turns === 1 ? 'stats.turn' : 'stats.turns', { n: turns })];
  if (reply?.steps !== null && reply?.steps !== undefined) parts.push(t(reply.steps === 1 ? 'stats.step' : 'stats.steps', { n: reply.steps }));
  if (speed !== null) parts.push(t('stats.speed', { n: speed >= 100 ? Math.round(speed) : speed.toFixed(1) }));
  return (
    <span className="tavro-composer-stats" data-testid="composer-stats" title={t('stats.tooltip')}>
      {parts.join(' · ')}
    </span>
  );
}
