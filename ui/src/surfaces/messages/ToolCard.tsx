import './messages.css';
import {
  Bot,
  BookOpen,
  Boxes,
  FilePen,
  FileText,
  FlaskConical,
  FolderSearch,
  GitBranch,
  Globe,
  Hammer,
  HeartPulse,
  Image,
  Plug,
  Search,
  Sparkles,
  SquareTerminal,
  Video,
  Wrench,
  type LucideIcon,
} from 'lucide-react';
import { memo, useEffect, useState, type KeyboardEvent } from 'react';
import type { DocumentRequestTool } from '../../state/documentRequests';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { activityEntry } from './activityCatalog';
import { messageTexts } from './messages.i18n';
import { ShellTrail } from './ShellTrail';
import {
  formatDuration,
  isFileChangingTool,
  isShellActivity,
  looksLikeJson,
  shellCommandOf,
  toolActionLabel,
  toolActivityId,
  toolActionVerb,
  toolFilePill,
  toolHasBody,
  toolOutputText,
  toolSummaryText,
  toolTimes,
  truncationInfo,
  webSearchFailures,
} from './toolModel';
import { ToolboxCatalog, isToolboxCatalog } from './ToolboxCatalog';
import type { ToolCallLike, ToolDensity } from './types';

export type HostRequest = (command: { type: string } & Record<string, unknown>) => Promise<{ success: boolean; data?: unknown }>;

export interface ToolCardProps {
  tool: ToolCallLike;
  density?: ToolDensity;
  compact?: boolean;
  projectPath?: string | null;
  hostRequest?: HostRequest;
  expanded?: boolean;
  onExpandedChange?(expanded: boolean): void;
  expandWhileRunning?: boolean;
  expandDelayMs?: number;
  collapseWhenTerminal?: boolean;
  hideSeal?: boolean;
  onOpenFile?(path: string): void;
  onOpenDocument?(path: string, tool?: DocumentRequestTool): void;
  loadOutput?: (toolCallId: string) => Promise<string | null>;
}

const ICONS: Record<string, LucideIcon> = {
  explore: FolderSearch,
  search: Search,
  read: FileText,
  edit: FilePen,
  shell: SquareTerminal,
  test: FlaskConical,
  build: Hammer,
  process: Boxes,
  git: GitBranch,
  'web.search': Globe,
  'web.fetch': Globe,
  browser: Globe,
  image: Image,
  video: Video,
  'skill.use': BookOpen,
  'extension.load': Sparkles,
  'run.compacting': Sparkles,
};

function KindIcon({ activity }: { activity: string }) {
  const Icon: LucideIcon = activity.startsWith('mcp.') ? Plug : activity.startsWith('subagent') ? Bot : (ICONS[activity] ?? Wrench);
  return <Icon className="tool-kind-icon" size={14} aria-hidden />;
}

type ExpansionMode = 'auto' | 'user-open' | 'user-closed';

function useDelayedRunning(running: boolean, delayMs: number | undefined): boolean {
  const [elapsed, setElapsed] = useState(!delayMs);
  useEffect(() => {
    if (!running || !delayMs) return;
    const timer = setTimeout(() => setElapsed(true), delayMs);
    return () => clearTimeout(timer);
  }, [running, delayMs]);
  return running && (elapsed || !delayMs);
}

export const ToolCard = memo(function ToolCard(props: ToolCardProps) {
  const { tool } = props;
  const density: ToolDensity = props.density ?? (props.compact ? 'compact' : 'comfortable');
  const locale = useSurfaceLocale();
  const t = useSurfaceText(messageTexts);
  const p = tool.presentation ?? {};
  const activity = toolActivityId(tool);
  const entry = activityEntry(activity);
  const [mode, setMode] = useState<ExpansionMode>('auto');
  const running = tool.status === 'running';
  const runningExpanded = useDelayedRunning(running && (props.expandWhileRunning ?? true), props.expandDelayMs);
  const hasBody = toolHasBody(tool);
  const diffStats = useDiffStats(props, activity);

  if (p.kind === 'health') return <HealthPanel tool={tool} />;

  let expanded: boolean;
  if (props.expanded !== undefined) expanded = props.expanded;
  else if (mode !== 'auto') expanded = mode === 'user-open';
  else if (density === 'compact') expanded = false;
  else if (running) expanded = runningExpanded;
  else if (props.collapseWhenTerminal) expanded = false;
  else if (tool.status === 'error') expanded = true;
  else expanded = density === 'detailed' && hasBody;
  expanded = expanded && hasBody;

  const pill = toolFilePill(tool);
  const openPill = () => {
    if (!pill) return;
    // The pill opens the file in the preview; a read tool's recorded output is shown there first.
    if (props.onOpenDocument) props.onOpenDocument(pill.path, pillTool(tool, activity));
    else props.onOpenFile?.(pill.path);
  };
  const toggle = () => {
    if (!hasBody) {
      openPill();
      return;
    }
    const next = !expanded;
    if (props.expanded !== undefined) props.onExpandedChange?.(next);
    else setMode(next ? 'user-open' : 'user-closed');
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      toggle();
    }
  };

  const label = toolActionLabel(tool, locale);
  const summary = toolSummaryText(tool);
  const pillText = pill ? `${pill.dir}${pill.file}` : null;
  const showSummary = !!summary && !expanded && summary !== p.title && summary !== pillText && summary !== pill?.path && !looksLikeJson(summary);
  const truncation = truncationInfo(tool, locale);
  const failures = webSearchFailures(tool);
  const times = toolTimes(tool);
  const seal = !props.hideSeal && !running && tool.status !== 'error' && isFileChangingTool(tool);
  const shellFailed = isShellActivity(activity) && tool.status !== 'running' && typeof p.exitCode === 'number' && p.exitCode !== 0;
  const readRange = p.output?.truncation?.shownLines;

  return (
    <div
      className={`tool-call-card density-${density} status-${tool.status}${expanded ? ' is-expanded' : ''}${tool.status === 'error' ? ' fail' : ''}`}
      data-tool-name={tool.toolName}
      data-tool-call-id={tool.toolCallId}
      data-tool-kind={p.kind ?? 'other'}
      data-tool-status={tool.status}
      data-action-verb={toolActionVerb(tool)}
      data-activity-id={activity}
      data-activity-animation={running ? entry.animation : 'none'}
    >
      <div className="tool-call-summary" role="button" tabIndex={0} aria-expanded={hasBody ? expanded : undefined} onClick={toggle} onKeyDown={onKey}>
        <span className={`tool-status-node status-${tool.status}`} aria-hidden />
        <KindIcon activity={activity} />
        <span className="tool-action-label">{label}</span>
        {pill && (
          <span
            className="tool-file-pill"
            role="link"
            tabIndex={0}
            title={pill.path}
            onClick={(e) => {
              e.stopPropagation();
              openPill();
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.stopPropagation();
                e.preventDefault();
                openPill();
              }
            }}
          >
            {pill.dir && <span className="tool-file-pill-dir">{pill.dir}</span>}
            <span className="tool-file-pill-name">{pill.file}</span>
            {readRange && (
              <span className="tool-file-pill-range">
                L{readRange.start}–L{readRange.end}
              </span>
            )}
          </span>
        )}
        {showSummary && <span className="tool-summary">{summary}</span>}
        <span className="tool-meta">
          {diffStats && (diffStats.additions > 0 || diffStats.deletions > 0) && (
            <span className="tool-diff-stats">
              <span className="tool-diff-add">+{diffStats.additions}</span> <span className="tool-diff-del">−{diffStats.deletions}</span>
            </span>
          )}
          {shellFailed && <span className="tool-exit-tag">{t('tool.exit', { n: p.exitCode as number })}</span>}
          {truncation && <span className="tool-partial-tag">{truncation.tag}</span>}
          {failures && (
            <span className="tool-source-failures" title={t('tool.failedSources', { ids: failures.ids.join(', ') })}>
              {t('tool.sourcesFailed', { f: failures.failed, n: failures.total })}
            </span>
          )}
          {seal && (
            <span className="tool-approval-seal" title={t('tool.sealTitle')}>
              允
            </span>
          )}
          {p.countTag && <span className="tool-count-tag">{p.countTag}</span>}
          {times.queued !== null && <span className="tool-queued">{t('tool.queued', { t: formatDuration(times.queued) })}</span>}
          {times.run !== null ? <span className="tool-duration">{formatDuration(times.run)}</span> : running ? <span className="tool-duration">…</span> : null}
        </span>
      </div>
      {expanded && (
        <div className="tool-call-body">
          {isToolboxCatalog(tool) ? (
            <ToolboxCatalog tool={tool} />
          ) : isShellActivity(activity) && shellCommandOf(tool) ? (
            <ShellTrail tool={tool} density={density} loadOutput={props.loadOutput} />
          ) : (
            <GenericBody tool={tool} notice={truncation?.notice ?? null} loadOutput={isShellActivity(activity) ? props.loadOutput : undefined} />
          )}
        </div>
      )}
    </div>
  );
});

function useDiffStats(props: ToolCardProps, activity: string): { additions: number; deletions: number } | null {
  const p = props.tool.presentation ?? {};
  const given = p.fileChange ?? p.diffStats;
  const single = activity === 'edit' && !given && props.tool.status === 'done' && p.changedPaths?.length === 1 ? p.changedPaths[0] : null;
  const [fetched, setFetched] = useState<{ path: string; additions: number; deletions: number } | null>(null);
  const request = props.hostRequest;
  useEffect(() => {
    if (!single || !request || !props.projectPath) return;
    let live = true;
    request({ type: 'git/diff-file', projectPath: props.projectPath ?? null, path: single, scope: 'combined' }).then(
      (response) => {
        const diff = (response.data as { diff?: { additions?: number; deletions?: number } } | undefined)?.diff;
        if (live && response.success && diff) setFetched({ path: single, additions: diff.additions ?? 0, deletions: diff.deletions ?? 0 });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [single, request, props.projectPath]);
  if (given) return { additions: given.additions ?? 0, deletions: given.deletions ?? 0 };
  if (fetched && fetched.path === single) return fetched;
  return null;
}

function GenericBody({ tool, notice, loadOutput }: { tool: ToolCallLike; notice: string | null; loadOutput?: (toolCallId: string) => Promise<string | null> }) {
  const t = useSurfaceText(messageTexts);
  const p = tool.presentation ?? {};
  const given = toolOutputText(tool);
  const fetched = useFetchedOutput(tool, given ? undefined : loadOutput);
  const output = given || fetched;
  const paths = [...(p.targetPaths ?? []), ...(p.changedPaths ?? []).filter((c) => !p.targetPaths?.includes(c))];
  return (
    <div className="tool-generic-body">
      {p.inputPreview && <pre className="tool-input-preview">{p.inputPreview}</pre>}
      {paths.length > 0 && (
        <ul className="tool-paths">
          {paths.map((path) => (
            <li key={path}>{path}</li>
          ))}
        </ul>
      )}
      {p.output?.redacted ? (
        <p className="tool-redacted">{t('tool.redacted')}</p>
      ) : (
        output && <pre className="tool-output">{output}</pre>
      )}
      {notice && <p className="tool-partial-notice">{notice}</p>}
      {(p.error?.message || tool.status === 'error') && <p className="tool-error">{p.error?.message ?? ''}</p>}
    </div>
  );
}

/** A finished shell tool that arrived without output asks the host for it once per mount; "" while unknown. */
function useFetchedOutput(tool: ToolCallLike, loadOutput: ((toolCallId: string) => Promise<string | null>) | undefined): string {
  const [fetched, setFetched] = useState<{ id: string; text: string } | null>(null);
  const wanted = Boolean(loadOutput) && tool.status !== 'running';
  useEffect(() => {
    if (!wanted || !loadOutput) return;
    let live = true;
    loadOutput(tool.toolCallId).then(
      (text) => live && setFetched({ id: tool.toolCallId, text: text ?? '' }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [wanted, loadOutput, tool.toolCallId]);
  return fetched && fetched.id === tool.toolCallId ? fetched.text : '';
}

function HealthPanel({ tool }: { tool: ToolCallLike }) {
  const t = useSurfaceText(messageTexts);
  const p = tool.presentation ?? {};
  return (
    <div className={`tool-health-panel status-${tool.status}`} data-tool-name={tool.toolName} data-tool-kind="health" data-tool-status={tool.status}>
      <HeartPulse size={14} aria-hidden />
      <strong>{p.title ?? t('health.title')}</strong>
      {p.summary && <span className="tool-health-summary">{p.summary}</span>}
      {toolOutputText(tool) && <pre className="tool-output">{toolOutputText(tool)}</pre>}
    </div>
  );
}

function pillTool(tool: ToolCallLike, activity: string): DocumentRequestTool {
  const recorded = tool.presentation?.output;
  const output = activity === 'read' && tool.status === 'done' ? (tool.output || recorded?.text) : undefined;
  return { toolCallId: tool.toolCallId, toolName: tool.toolName, output, truncated: tool.outputTruncated === true || recorded?.truncated === true };
}
