// The vocabulary of what a run is doing, shared by the transcript rows, the run indicator and the
// composer's activity strip. One row per activity id; ids are written into data-activity-id.
import { text, type LocalizedText } from '../text';

export type ActivitySurface = 'locator' | 'result' | 'timeline-row' | 'group' | 'context-chip' | 'inspector' | 'gate';
export type ActivityAnimation =
  | 'radial-bellow'
  | 'none'
  | 'breath-matrix'
  | 'breath-dot'
  | 'text-shimmer'
  | 'asterisk-breath'
  | 'diff-in'
  | 'cascade-ripple'
  | 'solid-bars'
  | 'pulse-block'
  | 'artifact-sheen'
  | 'gate-pulse';

export interface ActivityEntry {
  id: string;
  surface: ActivitySurface;
  animation: ActivityAnimation;
  label: LocalizedText;
  keptInHistory: boolean;
  expandable: boolean;
}

type Row = [string, ActivitySurface, ActivityAnimation, string, string, boolean, boolean];

const ROWS: Row[] = [
  ['run.prepare', 'locator', 'radial-bellow', '准备上下文…', 'Preparing context…', false, false],
  ['run.connect', 'locator', 'radial-bellow', '连接模型…', 'Connecting to model…', false, false],
  ['run.wait-token', 'locator', 'radial-bellow', '正在思考…', 'Thinking…', false, false],
  ['run.running', 'locator', 'radial-bellow', '正在处理…', 'Working…', false, false],
  ['run.stop', 'result', 'none', '正在停止…', 'Stopping…', true, false],
  ['run.complete', 'result', 'none', '已完成', 'Complete', true, false],
  ['run.fail', 'result', 'none', '执行失败', 'Failed', true, false],
  ['run.compacting', 'timeline-row', 'breath-matrix', '正在压缩上下文…', 'Compacting context…', true, false],
  ['tool.other', 'timeline-row', 'breath-dot', '正在执行工具…', 'Running tool…', true, true],
  ['tool.compose', 'timeline-row', 'text-shimmer', '正在生成内容…', 'Composing content…', false, false],
  ['thinking', 'group', 'asterisk-breath', '思考中', 'Thinking', true, true],
  ['plan', 'group', 'asterisk-breath', '制定计划中', 'Planning', true, true],
  ['explore', 'group', 'text-shimmer', '正在探索…', 'Exploring…', true, true],
  ['search', 'timeline-row', 'text-shimmer', '正在搜索…', 'Searching…', true, true],
  ['read', 'timeline-row', 'breath-dot', '正在读取…', 'Reading…', true, true],
  ['edit', 'timeline-row', 'diff-in', '正在修改…', 'Editing…', true, true],
  ['shell', 'timeline-row', 'cascade-ripple', '正在运行命令…', 'Running command…', true, true],
  ['test', 'timeline-row', 'solid-bars', '正在运行测试…', 'Running tests…', true, true],
  ['build', 'timeline-row', 'cascade-ripple', '正在构建…', 'Building…', true, true],
  ['process', 'timeline-row', 'solid-bars', '进程运行中…', 'Process running…', true, true],
  ['git', 'timeline-row', 'breath-dot', '正在执行 Git…', 'Running Git…', true, true],
  ['mcp.server.connect', 'context-chip', 'breath-dot', '正在连接 MCP 服务器…', 'Connecting to MCP server…', false, false],
  ['mcp.server.stop', 'result', 'none', 'MCP 服务器已停止', 'MCP server stopped', false, false],
  ['mcp.server.status', 'context-chip', 'none', 'MCP 服务器状态', 'MCP server status', false, false],
  ['mcp.discovery', 'timeline-row', 'breath-matrix', '正在发现 MCP 工具…', 'Discovering MCP tools…', true, true],
  ['mcp.call', 'timeline-row', 'breath-dot', '调用 MCP…', 'Calling MCP…', true, true],
  ['mcp.call.done', 'result', 'none', 'MCP 调用完成', 'MCP call complete', true, true],
  ['mcp.call.error', 'result', 'none', 'MCP 调用失败', 'MCP call failed', true, true],
  ['web.search', 'timeline-row', 'text-shimmer', '正在搜索网页…', 'Searching the web…', true, true],
  ['web.fetch', 'timeline-row', 'breath-dot', '正在读取网页…', 'Fetching page…', true, true],
  ['browser', 'timeline-row', 'breath-dot', '正在打开页面…', 'Opening page…', true, true],
  ['skill.load', 'context-chip', 'breath-matrix', '加载技能…', 'Loading skill…', false, false],
  ['skill.use', 'context-chip', 'none', '使用技能', 'Using skill', true, false],
  ['skill.fail', 'result', 'none', '技能加载失败', 'Skill failed to load', true, false],
  ['extension.load', 'context-chip', 'breath-matrix', '加载扩展…', 'Loading extension…', false, false],
  ['subagent.batch.prepare', 'group', 'pulse-block', '准备子代理批次…', 'Preparing subagent batch…', true, true],
  ['subagent.batch.running', 'group', 'pulse-block', '子代理批次运行中…', 'Subagent batch running…', true, true],
  ['subagent.batch.complete', 'result', 'none', '子代理批次已完成', 'Subagent batch complete', true, true],
  ['subagent.batch.fail', 'result', 'none', '子代理批次失败', 'Subagent batch failed', true, true],
  ['subagent.batch.cancelled', 'result', 'none', '子代理批次已取消', 'Subagent batch cancelled', true, true],
  ['subagent.task.queued', 'timeline-row', 'none', '子代理排队中', 'Subagent queued', true, true],
  ['subagent.task.running', 'timeline-row', 'breath-dot', '子代理工作中…', 'Subagent working…', true, true],
  ['subagent.task.complete', 'result', 'none', '子代理已完成', 'Subagent complete', true, true],
  ['subagent.task.fail', 'result', 'none', '子代理失败', 'Subagent failed', true, true],
  ['subagent.task.cancelled', 'result', 'none', '子代理已取消', 'Subagent cancelled', true, true],
  ['subagent.inspector.live', 'inspector', 'text-shimmer', '子代理输出中…', 'Subagent output streaming…', true, true],
  ['subagent', 'group', 'pulse-block', '委派给子代理…', 'Delegating to subagent…', true, true],
  ['artifact', 'timeline-row', 'artifact-sheen', '正在生成界面…', 'Rendering artifact…', true, true],
  ['image', 'timeline-row', 'artifact-sheen', '正在生成图片…', 'Generating image…', true, true],
  ['video', 'timeline-row', 'artifact-sheen', '正在生成视频…', 'Generating video…', true, true],
  ['permission', 'gate', 'gate-pulse', '等待你的确认', 'Waiting for your approval', true, false],
  ['ask', 'gate', 'gate-pulse', '等待你的回答', 'Waiting for your answer', true, false],
];

export const ACTIVITY_CATALOG: ReadonlyMap<string, ActivityEntry> = new Map(
  ROWS.map(([id, surface, animation, zh, en, keptInHistory, expandable]) => [
    id,
    { id, surface, animation, label: text(zh, en), keptInHistory, expandable },
  ]),
);

export function activityEntry(id: string): ActivityEntry {
  return ACTIVITY_CATALOG.get(id) ?? (ACTIVITY_CATALOG.get('tool.other') as ActivityEntry);
}

const PHASE_ACTIVITY: Record<string, string> = {
  preparing: 'run.prepare',
  'waiting-resource': 'run.prepare',
  idle: 'run.prepare',
  'connecting-model': 'run.connect',
  'waiting-first-token': 'run.wait-token',
  planning: 'plan',
  working: 'run.running',
  'waiting-subagents': 'run.running',
  'waiting-permission': 'permission',
  compacting: 'run.compacting',
  stopping: 'run.stop',
  stopped: 'run.stop',
  failed: 'run.fail',
  complete: 'run.complete',
};

/** The activity a run phase shows; phases the catalogue does not name read as working. */
export function activityForRunPhase(phase: string | null | undefined): string {
  return (phase && PHASE_ACTIVITY[phase]) || 'run.running';
}

const BATCH_ACTIVITY: Record<string, string> = {
  started: 'subagent.batch.prepare',
  running: 'subagent.batch.running',
  completed: 'subagent.batch.complete',
  merged: 'subagent.batch.complete',
  failed: 'subagent.batch.fail',
  cancelled: 'subagent.batch.cancelled',
};

export function activityForSubagentBatch(state: string): string {
  return BATCH_ACTIVITY[state] ?? 'subagent.batch.running';
}

/** The label without its trailing ellipsis, as action labels use it. */
export function plainActivityLabel(label: string): string {
  return label.replace(/(…|\.\.\.)$/, '');
}
