// Handler group "catalogue": themes, pets, skills, extensions, plugins,
// prompts, jobs, MCP servers and the marketplace.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import { petCommands } from './pets';
import { requireSession } from './sessionStore';
import { MockFailure, cloneJson, inputOf, isRecord, optBool, optString, optStringArray } from './util';
import type { MockCommand } from './util';

interface Item {
  id: string;
  name: string;
  enabled: boolean;
  builtIn: boolean;
  source?: string;
  description?: string;
}

interface Job {
  jobId: string;
  kind: string;
  label?: string;
  command: string;
  argv: string[];
  cwd: string;
  status: 'starting' | 'running' | 'ready' | 'stopping' | 'exited' | 'stopped';
  exitCode: number | null;
  startedAt: string;
  endedAt?: string;
  log: string[];
  timer?: unknown;
}

interface McpServer {
  serverId: string;
  command: string;
  state: 'stopped' | 'running';
  tools: string[];
}

interface CatalogueState {
  themes: Item[];
  activeThemeId: string;
  skills: Item[];
  extensions: Item[];
  plugins: Item[];
  prompts: Item[];
  packages: Item[];
  jobs: Map<string, Job>;
  mcp: Map<string, McpServer>;
  mcpRevision: number;
  deployments: number;
}

const DEFAULT_THEME = 'tavro-inkstone';
const MAX_JOBS = 32;
const MAX_JOB_LOG_CHUNKS = 500;

function item(id: string, name: string, extra: Partial<Item> = {}): Item {
  return { id, name, enabled: true, builtIn: true, ...extra };
}

function catalogueState(ctx: MockContext): CatalogueState {
  return ctx.group<CatalogueState>('catalogue', () => ({
    themes: [item(DEFAULT_THEME, 'Inkstone'), item('tavro-paper', 'Paper'), item('tavro-midnight', 'Midnight')],
    activeThemeId: DEFAULT_THEME,
    skills: [item('skill-review', 'Code review'), item('skill-docs', 'Write docs', { enabled: false })],
    extensions: [item('ext-git-helper', 'Git helper'), item('ext-goal', 'Goal')],
    plugins: [item('plugin-issue-tracker', 'Issue tracker', { builtIn: false })],
    prompts: [item('prompt-explain', 'Explain this code'), item('prompt-tests', 'Write tests')],
    packages: [],
    jobs: new Map(),
    mcp: new Map([['mock-filesystem', { serverId: 'mock-filesystem', command: 'mock-mcp-fs', state: 'stopped', tools: ['read_file', 'list_dir'] }]]),
    mcpRevision: 1,
    deployments: 0,
  }));
}

function find(list: Item[], id: string | undefined, what: string): Item {
  const found = id ? list.find((entry) => entry.id === id) : undefined;
  if (!found) throw new MockFailure(`unknown ${what} ${id ?? ''}`.trimEnd());
  return found;
}

function nameFromSource(source: string): string {
  const base = source.replace(/\/+$/, '').split(/[/\\]/).pop() ?? source;
  return base.replace(/\.(zip|tgz|tar\.gz|json)$/i, '') || source;
}

/** Adds an installed item built from a `source`, refusing duplicates. */
function install(list: Item[], source: string | undefined, prefix: string, name?: string): Item {
  if (!source) throw new MockFailure('source is required');
  const label = name ?? nameFromSource(source);
  const id = `${prefix}-${label.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'item'}`;
  if (list.some((entry) => entry.id === id)) throw new MockFailure(`${id} is already installed`);
  const added = item(id, label, { builtIn: false, source });
  list.push(added);
  return added;
}

function uninstall(list: Item[], id: string | undefined, what: string): Item {
  const found = find(list, id, what);
  if (found.builtIn) throw new MockFailure(`${found.id} is built in and cannot be removed`);
  list.splice(list.indexOf(found), 1);
  return found;
}

function setEnabled(list: Item[], command: MockCommand, key: string, what: string): Item {
  const found = find(list, optString(command, key), what);
  if (typeof command.enabled !== 'boolean') throw new MockFailure('enabled must be a boolean');
  found.enabled = command.enabled;
  return found;
}

function publicJob(job: Job): Record<string, unknown> {
  const { timer: _timer, log: _log, ...rest } = job;
  return rest;
}

/** A prompt holding this starts a long-running background process (a dev server, say). */
export const LONG_JOB_MARKER = '__TAVRO_LONG_JOB__';

/** Starts a job the way an agent's background command does; `lines` of log, one per `intervalMs`. */
export function startJob(ctx: MockContext, input: Record<string, unknown>, pace: { lines: number; intervalMs: number } = { lines: 3, intervalMs: 100 }): Job {
  const state = catalogueState(ctx);
  const command = optString(input, 'command');
  if (!command) throw new MockFailure('command is required');
  const given = optStringArray(input, 'argv');
  const argv = given.length > 0 ? given : command.split(/\s+/).filter(Boolean);
  const label = optString(input, 'label');
  const job: Job = {
    jobId: ctx.newId(),
    kind: optString(input, 'kind') ?? 'command',
    ...(label ? { label } : {}),
    command,
    argv,
    cwd: optString(input, 'cwd') ?? '~/.tavro/workspace',
    status: 'starting',
    exitCode: null,
    startedAt: ctx.nowIso(),
    log: [],
  };
  state.jobs.set(job.jobId, job);
  for (const [id, old] of state.jobs) {
    if (state.jobs.size <= MAX_JOBS) break;
    if (finished(old)) state.jobs.delete(id);
  }
  ctx.emit({ type: 'job/started', job: publicJob(job) });
  // A job that names a port is a server: it is ready once it has said something.
  const serves = argv.some((arg) => /^(--port|-p)(=\d+)?$|^:\d+$/.test(arg));
  let line = 0;
  const tick = () => {
    line++;
    const text = line <= pace.lines ? `[${command}] step ${line}/${pace.lines}\n` : '';
    if (text) {
      job.log.push(text);
      if (job.log.length > MAX_JOB_LOG_CHUNKS) job.log.shift();
      ctx.emit({ type: 'job/log', jobId: job.jobId, text });
      if (line === 1) {
        job.status = serves ? 'ready' : 'running';
        ctx.emit({ type: serves ? 'job/ready' : 'job/updated', jobId: job.jobId, job: publicJob(job) });
      }
      job.timer = ctx.schedule(tick, pace.intervalMs);
    } else {
      finishJob(ctx, job, 0);
    }
  };
  job.timer = ctx.schedule(tick, pace.intervalMs);
  return job;
}

function finished(job: Job): boolean {
  return job.status === 'exited' || job.status === 'stopped';
}

function finishJob(ctx: MockContext, job: Job, exitCode: number | null, status: 'exited' | 'stopped' = 'exited'): void {
  if (finished(job)) return;
  if (job.timer !== undefined) ctx.cancel(job.timer);
  job.timer = undefined;
  job.status = status;
  job.exitCode = exitCode;
  job.endedAt = ctx.nowIso();
  ctx.emit({ type: 'job/exited', job: publicJob(job) });
}

/** A stop asks the process to end; it says so in its log and is gone a moment later. */
function stopJob(ctx: MockContext, job: Job): void {
  if (finished(job) || job.status === 'stopping') return;
  if (job.timer !== undefined) ctx.cancel(job.timer);
  job.status = 'stopping';
  ctx.emit({ type: 'job/updated', jobId: job.jobId, job: publicJob(job) });
  job.timer = ctx.schedule(() => {
    job.log.push('Stopped.\n');
    ctx.emit({ type: 'job/log', jobId: job.jobId, text: 'Stopped.\n' });
    finishJob(ctx, job, null, 'stopped');
  }, 300);
}

function jobOf(ctx: MockContext, command: MockCommand): Job {
  const jobId = optString(command, 'jobId') ?? optString(inputOf(command), 'jobId');
  const job = jobId ? catalogueState(ctx).jobs.get(jobId) : undefined;
  if (!job) throw new MockFailure(`unknown job ${jobId ?? ''}`.trimEnd());
  return job;
}

function mcpDocument(state: CatalogueState): Record<string, unknown> {
  const servers: Record<string, unknown> = {};
  for (const server of state.mcp.values()) servers[server.serverId] = { command: server.command };
  return { revision: state.mcpRevision, mcpServers: servers };
}

function validateMcp(document: unknown): string[] {
  const errors: string[] = [];
  const servers = isRecord(document) ? document.mcpServers : undefined;
  if (!isRecord(servers)) return ['mcpServers must be an object'];
  for (const [id, value] of Object.entries(servers)) {
    if (!/^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/.test(id)) errors.push(`invalid server id ${id}`);
    if (!isRecord(value) || (typeof value.command !== 'string' && typeof value.url !== 'string')) errors.push(`server ${id} needs a command or url`);
  }
  return errors;
}

function mcpServer(state: CatalogueState, command: MockCommand): McpServer {
  const serverId = optString(command, 'serverId');
  const server = serverId ? state.mcp.get(serverId) : undefined;
  if (!server) throw new MockFailure(`unknown MCP server ${serverId ?? ''}`.trimEnd());
  return server;
}

const MARKET = [
  { source: 'market:lint-helper', kind: 'extension', name: 'Lint helper', description: 'Runs the linter after edits' },
  { source: 'market:sql-skill', kind: 'skill', name: 'SQL skill', description: 'Writes and reviews SQL' },
  { source: 'market:docs-agent', kind: 'agent', name: 'Docs agent', description: 'Keeps documentation current' },
];

export const catalogueGroup: HandlerGroup = {
  name: 'catalogue',
  commands: {
    'theme/list': (_command, ctx) => ({ themes: catalogueState(ctx).themes, activeThemeId: catalogueState(ctx).activeThemeId }),
    'theme/get-active': (_command, ctx) => {
      const state = catalogueState(ctx);
      return { themeId: state.activeThemeId, theme: find(state.themes, state.activeThemeId, 'theme'), builtInDefault: state.activeThemeId === DEFAULT_THEME };
    },
    'theme/set-active': (command, ctx) => {
      const state = catalogueState(ctx);
      state.activeThemeId = find(state.themes, optString(command, 'themeId'), 'theme').id;
      return { themeId: state.activeThemeId };
    },
    'theme/install-local': (command, ctx) => {
      const themeId = optString(command, 'themeId');
      if (!themeId) throw new MockFailure('themeId is required');
      const state = catalogueState(ctx);
      const existing = state.themes.find((entry) => entry.id === themeId);
      return { theme: existing ?? (state.themes.push(item(themeId, themeId, { builtIn: false })), state.themes.at(-1)) };
    },
    ...petCommands,
    'skills/list': (_command, ctx) => ({ skills: catalogueState(ctx).skills }),
    'skills/store-list': () => ({ skills: MARKET.filter((entry) => entry.kind === 'skill') }),
    'skills/read': (command, ctx) => {
      const skill = find(catalogueState(ctx).skills, optString(command, 'skillId'), 'skill');
      return { skill, content: `# ${skill.name}\n\nA skill of the mock host.\n` };
    },
    'skills/install': (command, ctx) => ({ skill: install(catalogueState(ctx).skills, optString(command, 'source'), 'skill', optString(command, 'name')) }),
    'skills/uninstall': (command, ctx) => ({ removed: uninstall(catalogueState(ctx).skills, optString(command, 'skillId'), 'skill').id }),
    'skills/set_enabled': (command, ctx) => ({ skill: setEnabled(catalogueState(ctx).skills, command, 'skillId', 'skill') }),
    'extensions/list': (_command, ctx) => ({ extensions: catalogueState(ctx).extensions }),
    'extensions/install': (command, ctx) => {
      const extension = install(catalogueState(ctx).extensions, optString(command, 'source'), 'ext', optString(command, 'name'));
      ctx.emit({ type: 'extension/catalog-updated', extensionId: extension.id });
      return { extension };
    },
    'extensions/uninstall': (command, ctx) => {
      const removed = uninstall(catalogueState(ctx).extensions, optString(command, 'extensionId'), 'extension');
      ctx.emit({ type: 'extension/catalog-updated', extensionId: removed.id });
      return { removed: removed.id };
    },
    'extensions/set_enabled': (command, ctx) => ({ extension: setEnabled(catalogueState(ctx).extensions, command, 'extensionId', 'extension') }),
    'extensions/apply': (command, ctx) => {
      const state = catalogueState(ctx);
      const deploymentId = optString(command, 'deploymentId') ?? `deployment-${++state.deployments}`;
      const update = { type: 'extension/deployment-updated', deploymentId, phase: 'applied', sessionId: optString(command, 'sessionId') ?? null };
      ctx.emit(update);
      return { deploymentId, phase: 'applied' };
    },
    'extensions/ensure-bundled': (_command, ctx) => ({ ensured: catalogueState(ctx).extensions.filter((entry) => entry.builtIn).map((entry) => entry.id) }),
    'extension/ui_resolve': (command) => {
      // The mock never opens extension dialogs, so no request can be pending.
      throw new MockFailure(`unknown extension UI request ${optString(command, 'requestId') ?? ''}`.trimEnd());
    },
    'extension/ui_surface_get': (command, ctx) => {
      const session = requireSession(ctx, optString(command, 'sessionId'));
      return { sessionId: session.id, surfaces: [] };
    },
    'plugins/list': (_command, ctx) => ({ plugins: catalogueState(ctx).plugins }),
    'plugins/install': (command, ctx) => ({ plugin: install(catalogueState(ctx).plugins, optString(command, 'source'), 'plugin') }),
    'plugins/uninstall': (command, ctx) => ({ removed: uninstall(catalogueState(ctx).plugins, optString(command, 'pluginId'), 'plugin').id }),
    'plugins/registry/list': () => ({ plugins: [{ pluginId: 'plugin-calendar', name: 'Calendar', source: 'registry:calendar' }] }),
    'plugins/secrets/collect': (command, ctx) => {
      const plugin = find(catalogueState(ctx).plugins, optString(command, 'pluginId'), 'plugin');
      const names = isRecord(command.secrets) ? Object.keys(command.secrets) : [];
      return { pluginId: plugin.id, stored: names };
    },
    'prompts/list': (_command, ctx) => ({ prompts: catalogueState(ctx).prompts }),
    'prompts/set_enabled': (command, ctx) => ({ prompt: setEnabled(catalogueState(ctx).prompts, command, 'promptId', 'prompt') }),
    'job/list': (_command, ctx) => ({ jobs: [...catalogueState(ctx).jobs.values()].map(publicJob) }),
    'job/get': (command, ctx) => ({ job: publicJob(jobOf(ctx, command)) }),
    'job/start': (command, ctx) => ({ job: publicJob(startJob(ctx, inputOf(command))) }),
    'job/wait': (command, ctx) => ({ job: publicJob(jobOf(ctx, command)) }),
    'job/logs': (command, ctx) => ({ chunks: jobOf(ctx, command).log.map((text) => ({ text })) }),
    'job/stop': (command, ctx) => {
      const job = jobOf(ctx, command);
      stopJob(ctx, job);
      return { job: publicJob(job) };
    },
    'mcp/status': (_command, ctx) => ({
      servers: [...catalogueState(ctx).mcp.values()].map((server) => ({ serverId: server.serverId, state: server.state, pid: null, toolCount: server.tools.length })),
    }),
    'mcp/get': (_command, ctx) => ({ document: mcpDocument(catalogueState(ctx)) }),
    'mcp/validate': (command) => {
      const errors = validateMcp(command.document);
      return { valid: errors.length === 0, errors };
    },
    'mcp/save': (command, ctx) => {
      const errors = validateMcp(command.document);
      if (errors.length > 0) throw new MockFailure(`Invalid MCP document: ${errors.join('; ')}`);
      const state = catalogueState(ctx);
      const servers = (command.document as { mcpServers: Record<string, Record<string, unknown>> }).mcpServers;
      const next = new Map<string, McpServer>();
      for (const [serverId, value] of Object.entries(servers)) {
        const old = state.mcp.get(serverId);
        next.set(serverId, { serverId, command: String(value.command ?? value.url), state: old?.state ?? 'stopped', tools: old?.tools ?? ['echo'] });
      }
      state.mcp = next;
      state.mcpRevision++;
      return { document: mcpDocument(state) };
    },
    'mcp/start': (command, ctx) => {
      const server = mcpServer(catalogueState(ctx), command);
      server.state = 'running';
      return { serverId: server.serverId, state: server.state };
    },
    'mcp/stop': (command, ctx) => {
      const server = mcpServer(catalogueState(ctx), command);
      server.state = 'stopped';
      return { serverId: server.serverId, state: server.state };
    },
    'mcp/remove': (command, ctx) => {
      const state = catalogueState(ctx);
      const server = mcpServer(state, command);
      state.mcp.delete(server.serverId);
      state.mcpRevision++;
      return { removed: server.serverId };
    },
    'mcp/list_tools': (command, ctx) => {
      const server = mcpServer(catalogueState(ctx), command);
      if (server.state !== 'running') throw new MockFailure(`MCP server ${server.serverId} is not running`);
      return { serverId: server.serverId, tools: server.tools.map((name) => ({ name, description: `${name} (mock)` })) };
    },
    'mcp/registry-list': (command) => {
      const query = (optString(command, 'query') ?? '').toLowerCase();
      const registry = [
        { serverId: 'registry-github', name: 'GitHub', command: 'mock-mcp-github' },
        { serverId: 'registry-postgres', name: 'Postgres', command: 'mock-mcp-postgres' },
      ];
      return { servers: registry.filter((entry) => entry.name.toLowerCase().includes(query)) };
    },
    'mcp/registry-install-draft': (command, ctx) => {
      const state = catalogueState(ctx);
      const serverId = optString(command, 'serverId');
      if (!serverId) throw new MockFailure('serverId is required');
      const draft = isRecord(command.draft) ? command.draft : {};
      state.mcp.set(serverId, { serverId, command: optString(draft, 'command') ?? `mock-mcp-${serverId}`, state: 'stopped', tools: ['echo'] });
      state.mcpRevision++;
      return { document: mcpDocument(state) };
    },
    'session/set-mcp-servers': (command, ctx) => {
      const session = requireSession(ctx, optString(command, 'sessionId'));
      session.disabledMcpServerIds = optStringArray(command, 'disabledServerIds');
      return { sessionId: session.id, disabledServerIds: session.disabledMcpServerIds };
    },
    'marketplace/search': (command) => {
      const query = (optString(command, 'query') ?? '').toLowerCase();
      const limit = typeof command.limit === 'number' && command.limit > 0 ? command.limit : 20;
      return { results: MARKET.filter((entry) => `${entry.name} ${entry.description}`.toLowerCase().includes(query)).slice(0, limit) };
    },
    'marketplace/catalog-list': () => ({ packages: MARKET }),
    'marketplace/installed-list': (_command, ctx) => ({ packages: catalogueState(ctx).packages }),
    'marketplace/package-install': (command, ctx) => {
      const source = optString(command, 'source');
      const entry = MARKET.find((candidate) => candidate.source === source);
      if (!entry) throw new MockFailure(`unknown marketplace package ${source ?? ''}`.trimEnd());
      const installed = install(catalogueState(ctx).packages, entry.source, 'pkg', entry.name);
      ctx.emit({ type: 'marketplace/inventory-updated', changedKinds: [entry.kind] });
      return { package: { ...installed, kind: entry.kind } };
    },
    'marketplace/package-remove': (command, ctx) => {
      const state = catalogueState(ctx);
      const source = optString(command, 'packageSource');
      const found = state.packages.find((entry) => entry.source === source);
      if (!found) throw new MockFailure(`package ${source ?? ''} is not installed`);
      state.packages.splice(state.packages.indexOf(found), 1);
      const kind = MARKET.find((entry) => entry.source === source)?.kind ?? 'extension';
      ctx.emit({ type: 'marketplace/inventory-updated', changedKinds: [kind] });
      return { removed: cloneJson(found), force: optBool(command, 'force') };
    },
  },
};
