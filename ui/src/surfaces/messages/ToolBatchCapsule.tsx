import { ChevronRight, FolderSearch } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { RenderBoundary } from '../RenderBoundary';
import { useSurfaceText, type SurfaceText } from '../text';
import { messageTexts } from './messages.i18n';
import { batchSummary, type BatchSummary } from './toolBatch';
import { ToolCard, type ToolCardProps } from './ToolCard';
import { formatDuration } from './toolModel';
import type { ToolCallLike } from './types';

type Texts = SurfaceText<keyof typeof messageTexts>;

export function batchTitle(summary: BatchSummary, t: Texts): string {
  if (summary.running > 0) return t('batch.live');
  if (summary.cancelled > 0 && summary.errors === 0) return t('batch.stopped');
  const parts: string[] = [];
  if (summary.files > 0) parts.push(t(summary.files === 1 ? 'batch.files' : 'batch.filesMany', { n: summary.files }));
  if (summary.searches > 0) parts.push(t(summary.searches === 1 ? 'batch.searches' : 'batch.searchesMany', { n: summary.searches }));
  return parts.length ? t('batch.explored', { parts: parts.join(' · ') }) : t('batch.items', { n: summary.total });
}

export interface ToolBatchCapsuleProps extends Omit<ToolCardProps, 'tool' | 'expanded' | 'onExpandedChange'> {
  tools: ToolCallLike[];
  /** Open while the batch runs; otherwise a running batch stays closed until the user opens it. */
  openWhileRunning?: boolean;
}

/** Two or more consecutive exploring tools as one row that opens onto their cards. */
export const ToolBatchCapsule = memo(function ToolBatchCapsule({ tools, openWhileRunning = false, ...cardProps }: ToolBatchCapsuleProps) {
  const t = useSurfaceText(messageTexts);
  const summary = batchSummary(tools);
  const [userOpen, setUserOpen] = useState<boolean | null>(null);
  const running = summary.running > 0;
  const open = userOpen ?? (summary.errors > 0 || (running && openWhileRunning));
  const marquee = summary.active ? t(`batch.marquee.${summary.active.kind}`, { target: summary.active.target }) : null;
  const [marqueeChanged, setMarqueeChanged] = useState(false);
  const lastMarquee = useRef(marquee);
  useEffect(() => {
    if (lastMarquee.current === marquee) return;
    lastMarquee.current = marquee;
    setMarqueeChanged(true);
    const timer = setTimeout(() => setMarqueeChanged(false), 320);
    return () => clearTimeout(timer);
  }, [marquee]);
  return (
    <div
      className={`tool-batch-capsule${open ? ' is-open' : ''}${running ? ' is-running' : ''}${summary.errors ? ' has-errors' : ''}`}
      data-testid="tool-batch-capsule"
      data-tool-count={summary.total}
      data-activity-id={running ? 'explore' : undefined}
      data-activity-animation={running ? 'text-shimmer' : undefined}
    >
      <button type="button" className="tool-batch-summary" aria-expanded={open} onClick={() => setUserOpen(!open)}>
        <ChevronRight className="tool-batch-chevron" size={14} aria-hidden />
        <FolderSearch className="tool-kind-icon" size={14} aria-hidden />
        <span className="tool-batch-title">{batchTitle(summary, t)}</span>
        {summary.keyTargets.length > 0 && <span className="tool-batch-targets">{summary.keyTargets.join(' · ')}</span>}
        {summary.errors > 0 && <span className="tool-batch-errors">{t('batch.errors', { n: summary.errors })}</span>}
        {summary.durationMs !== null && !running && <span className="tool-meta">{formatDuration(summary.durationMs)}</span>}
      </button>
      {marquee && (
        <div className={`tool-batch-marquee${marqueeChanged ? ' is-changing' : ''}`} aria-live="polite">
          {marquee}
        </div>
      )}
      {open && (
        <div className="tool-batch-body">
          {tools.map((tool) => (
            <RenderBoundary key={tool.toolCallId} surface="tool" resetKey={`${tool.toolCallId}:${tool.status}:${tool.output?.length ?? 0}`}>
              <ToolCard tool={tool} {...cardProps} />
            </RenderBoundary>
          ))}
        </div>
      )}
    </div>
  );
});
