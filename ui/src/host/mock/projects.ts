// Projects, their fake files, and local-file previews.
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import { MOCK_HOME } from './fixtures';
import { GENERAL_WORKSPACE_PATH } from './sessionStore';
import { PROJECT_IMAGE_PATHS, SLICED_IMAGE_PATH, isSlicedProjectImage, projectImage, readSlicedProjectImage } from './projectImages';
import { repositoryOf } from './repository';
import { MockFailure, inputOf, optString } from './util';

export interface MockProject {
  path: string;
  displayName: string;
  trust: 'trusted' | 'untrusted';
  lastOpenedAt: string;
  createdAt: string;
  permissions: { key: string; action: string; grantedAt: string }[];
}

interface ProjectsState {
  projects: Map<string, MockProject>;
}

function projectsState(ctx: MockContext): ProjectsState {
  return ctx.group<ProjectsState>('projects', () => ({ projects: new Map() }));
}

/** The remembered permissions of an opened project, or undefined when it is not open. */
export function projectPermissions(ctx: MockContext, path: string): MockProject['permissions'] | undefined {
  return projectsState(ctx).projects.get(path)?.permissions;
}

/** Resolves "." and ".." of a slash path; a path that climbs above its root is refused. */
export function normalisePath(path: string): string {
  const absolute = path.startsWith('/');
  const parts: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (parts.length === 0) throw new MockFailure(`Path escapes its root: ${path}`);
      parts.pop();
    } else parts.push(part);
  }
  return `${absolute ? '/' : ''}${parts.join('/')}`;
}

export function projectPathOf(value: string | undefined): string {
  if (!value) throw new MockFailure('projectPath is required');
  if (!value.startsWith('/') && !value.startsWith('~')) throw new MockFailure(`Project path must be absolute: ${value}`);
  if (value.startsWith('~')) {
    if (value !== '~' && !value.startsWith('~/')) throw new MockFailure(`Project path must be absolute: ${value}`);
    const rest = normalisePath(value.slice(1).replace(/^\/+/, ''));
    return rest === '' ? '~' : `~/${rest}`;
  }
  const normal = normalisePath(value);
  return normal === '' ? '/' : normal;
}

/** Joins a relative path under a root, refusing anything that leaves the root. */
export function insideRoot(root: string, relative: string | undefined): string {
  if (!relative || relative === '.' || relative === '') return root;
  if (relative.startsWith('/')) throw new MockFailure(`Path escapes the project: ${relative}`);
  let normal: string;
  try {
    normal = normalisePath(relative);
  } catch {
    throw new MockFailure(`Path escapes the project: ${relative}`);
  }
  return normal === '' ? root : `${root}/${normal}`;
}

const FAKE_FILES: Record<string, (name: string) => string> = {
  'README.md': (name) => `# ${name}\n\nA project opened in the mock host.\n\n## Scripts\n\n- \`npm test\`\n- \`npm run build\`\n`,
  'package.json': (name) => `${JSON.stringify({ name, version: '0.1.0', scripts: { test: 'vitest run', build: 'vite build' } }, null, 2)}\n`,
  'src/index.ts': () => "import { start } from './app';\n\nstart();\n",
  'src/app.ts': () => "export function start(): void {\n  console.log('started');\n}\n",
  'test/app.test.ts': () => "import { expect, it } from 'vitest';\n\nit('runs', () => {\n  expect(1 + 1).toBe(2);\n});\n",
};

export const FAKE_FILE_PATHS = Object.keys(FAKE_FILES);

export function fakeFileText(root: string, relative: string): string | undefined {
  const make = FAKE_FILES[relative];
  return make ? make(root.split('/').pop() ?? 'project') : undefined;
}

/** A project's files are its repository's working tree (seeded with the fake files). */
function projectFileText(ctx: MockContext, root: string, relative: string): string | undefined {
  return repositoryOf(ctx, root).working.get(relative);
}

function listFake(ctx: MockContext, root: string, relative: string): { name: string; kind: 'directory' | 'file'; path: string; relativePath: string }[] {
  const prefix = relative === '' ? '' : `${relative}/`;
  const seen = new Map<string, 'directory' | 'file'>();
  for (const file of [...repositoryOf(ctx, root).working.keys(), ...PROJECT_IMAGE_PATHS]) {
    if (!file.startsWith(prefix)) continue;
    const rest = file.slice(prefix.length);
    const [head, ...tail] = rest.split('/');
    if (head) seen.set(head, tail.length > 0 ? 'directory' : 'file');
  }
  if (seen.size === 0 && relative !== '') throw new MockFailure(`No such directory: ${relative}`);
  return [...seen]
    .sort(([a, ka], [b, kb]) => (ka === kb ? a.localeCompare(b) : ka === 'directory' ? -1 : 1))
    .map(([name, kind]) => ({ name, kind, relativePath: `${prefix}${name}`, path: `${root}/${prefix}${name}` }));
}

/** Text of a fake local file: any known project file under the home folder or an open project. */
function readLocal(ctx: MockContext, path: string): string {
  const normal = projectPathOf(path);
  const roots = [...projectsState(ctx).projects.keys(), `${MOCK_HOME}/Projects/tavro-demo`];
  for (const root of roots) {
    if (!normal.startsWith(`${root}/`)) continue;
    const text = projectFileText(ctx, root, normal.slice(root.length + 1));
    if (text !== undefined) return text;
  }
  if (normal === `${MOCK_HOME}/Documents/notes.md`) return '# Notes\n\n- mock host notes\n';
  throw new MockFailure(`No such file: ${normal}`);
}

function openProject(ctx: MockContext, rawPath: string | undefined): MockProject {
  const path = projectPathOf(rawPath);
  const projects = projectsState(ctx).projects;
  const now = ctx.nowIso();
  let project = projects.get(path);
  if (!project) {
    project = {
      path,
      displayName: path.split('/').pop() || path,
      trust: path === GENERAL_WORKSPACE_PATH || path.endsWith('/.tavro/workspace') ? 'trusted' : 'untrusted',
      lastOpenedAt: now,
      createdAt: now,
      permissions: [],
    };
    projects.set(path, project);
  }
  project.lastOpenedAt = now;
  return project;
}

function requireProject(ctx: MockContext, rawPath: string | undefined): MockProject {
  const path = projectPathOf(rawPath);
  const project = projectsState(ctx).projects.get(path);
  if (!project) throw new MockFailure(`Project is not open: ${path}`);
  return project;
}

/** A project whose files may be read: an open one, or the general workspace every general session works in. */
function readableProject(ctx: MockContext, rawPath: string | undefined): MockProject {
  const path = projectPathOf(rawPath);
  return path === GENERAL_WORKSPACE_PATH ? openProject(ctx, path) : requireProject(ctx, path);
}

type Attempt = { route: string; reason: string; detail?: string };

/**
 * Where a path shown in a conversation lives: a file of the session's folder (found by its relative
 * path, else by a unique ending), a media asset, a skill, the configuration folder, or another file
 * this host can read. An answer names the target; a miss names why, with the routes tried.
 */
function resolvePreviewPath(ctx: MockContext, input: Record<string, unknown>): Record<string, unknown> {
  const raw = (optString(input, 'rawPath') ?? '').trim().replace(/^file:\/\//, '');
  const attempts: Attempt[] = [];
  const resolved = (target: Record<string, unknown>) => ({ status: 'resolved', target: { displayRef: raw, ...target }, attempts });
  const unresolved = (reason: string) => ({ status: 'unresolved', reason, attempts });
  if (raw === '') return unresolved('empty-path');
  const sessionId = optString(input, 'sessionId');
  const session = sessionId ? ctx.state.sessions.get(sessionId) : undefined;
  if (raw.startsWith('remote-asset:')) {
    const assetId = raw.slice('remote-asset:'.length);
    return sessionId && assetId ? resolved({ kind: 'media', sessionId, assetId }) : unresolved('invalid-path');
  }
  const absolute = raw.startsWith('/') || raw.startsWith('~');
  let base: string | null = null;
  let normal: string;
  try {
    base = projectPathOf(optString(input, 'projectPath') ?? session?.workingDirectory ?? undefined);
  } catch {
    base = null;
  }
  try {
    normal = absolute ? projectPathOf(raw) : normalisePath(raw);
  } catch {
    return unresolved('invalid-path');
  }
  const relative = absolute ? (base && normal.startsWith(`${base}/`) ? normal.slice(base.length + 1) : null) : normal;
  if (relative !== null) {
    if (!base) return unresolved('outside-domains');
    const files = [...repositoryOf(ctx, base).working.keys(), ...PROJECT_IMAGE_PATHS, SLICED_IMAGE_PATH];
    if (files.includes(relative)) return resolved({ kind: 'project-file', relativePath: relative, displayRef: relative });
    attempts.push({ route: 'project-file', reason: 'not-found', detail: relative });
    if (!absolute) {
      const endings = files.filter((file) => file.endsWith(`/${relative}`));
      if (endings.length === 1) return resolved({ kind: 'project-file', relativePath: endings[0], displayRef: endings[0] });
      return unresolved(endings.length > 1 ? 'ambiguous-file' : 'not-found');
    }
  }
  const media = /\/\.tavro\/media\/([^/.]+)(?:\.[^/]*)?$/.exec(normal);
  if (media && sessionId) return resolved({ kind: 'media', sessionId, assetId: media[1] });
  const skill = /\/skills\/([^/]+)(?:\/SKILL\.md)?$/.exec(normal);
  if (skill) return resolved({ kind: 'skill', skillId: skill[1], absolutePath: normal });
  if (normal.startsWith('~/.tavro/')) return resolved({ kind: 'trusted-config', relativePath: normal.slice('~/.tavro/'.length) });
  try {
    readLocal(ctx, normal);
    return resolved({ kind: 'local-file', absolutePath: normal });
  } catch {
    attempts.push({ route: 'local-file', reason: 'not-found', detail: normal });
  }
  return unresolved(relative !== null ? 'not-found' : 'outside-domains');
}

function projectView(project: MockProject): Record<string, unknown> {
  const { permissions: _permissions, ...rest } = project;
  return { ...rest, currentBranch: 'main', gitRootPath: project.path, isCheckoutRoot: true, isPrimaryWorktree: true };
}

export const projectCommands: Record<string, CommandHandler> = {
  'project/open': (command, ctx) => {
    const project = openProject(ctx, optString(command, 'path') ?? optString(command, 'projectPath'));
    return { project: projectView(project), trusted: project.trust === 'trusted', trust: project.trust };
  },
  'project/list': (_command, ctx) => ({
    projects: [...projectsState(ctx).projects.values()].sort((a, b) => b.lastOpenedAt.localeCompare(a.lastOpenedAt)).map(projectView),
  }),
  'project/remove': (command, ctx) => {
    const project = requireProject(ctx, optString(command, 'path'));
    projectsState(ctx).projects.delete(project.path);
    return { removed: project.path };
  },
  'project/trust': (command, ctx) => {
    const project = openProject(ctx, optString(command, 'path') ?? optString(command, 'projectPath'));
    project.trust = 'trusted';
    return { project: projectView(project), trusted: true, trust: project.trust };
  },
  'project/permissions-list': (command, ctx) => ({ permissions: requireProject(ctx, optString(command, 'path')).permissions }),
  'project/permissions-revoke': (command, ctx) => {
    const project = requireProject(ctx, optString(command, 'path'));
    const key = optString(command, 'key');
    const index = project.permissions.findIndex((entry) => entry.key === key);
    if (index < 0) throw new MockFailure(`No remembered permission ${key ?? ''}`.trimEnd());
    project.permissions.splice(index, 1);
    return { revoked: key, permissions: project.permissions };
  },
  'project/list-dir': (command, ctx) => {
    const project = requireProject(ctx, optString(command, 'projectPath'));
    const target = insideRoot(project.path, optString(command, 'relativePath'));
    const relative = target === project.path ? '' : target.slice(project.path.length + 1);
    return { projectPath: project.path, relativePath: relative, entries: listFake(ctx, project.path, relative) };
  },
  'project/read-file': (command, ctx) => {
    const project = readableProject(ctx, optString(command, 'projectPath'));
    const target = insideRoot(project.path, optString(command, 'relativePath'));
    const relative = target.slice(project.path.length + 1);
    if (isSlicedProjectImage(relative)) return { projectPath: project.path, ...readSlicedProjectImage(relative, command.previewRange) };
    const image = projectImage(relative);
    if (image) {
      // A picture: its preview now; the full one only inline when the caller asks (a plain browser
      // cannot read the disk), so the shell loads it from the file itself.
      const full = command.includeFullImage === true ? { dataUrl: image.dataUrl } : {};
      return { projectPath: project.path, relativePath: relative, isBinary: true, mimeType: image.mimeType, byteSize: image.byteSize, width: image.width, height: image.height, previewThumbDataUrl: image.previewDataUrl, ...full };
    }
    const text = projectFileText(ctx, project.path, relative);
    if (text === undefined) throw new MockFailure(`No such file: ${relative}`);
    const lines = text.split('\n');
    const range = command.previewRange as { startLine?: unknown; endLine?: unknown } | undefined;
    const start = typeof range?.startLine === 'number' ? Math.max(1, range.startLine) : 1;
    const end = typeof range?.endLine === 'number' ? Math.min(lines.length, range.endLine) : lines.length;
    const shown = lines.slice(start - 1, end).join('\n');
    return { projectPath: project.path, relativePath: relative, content: shown, text: shown, totalLines: lines.length, startLine: start, endLine: end };
  },
  'project/find-file': (command, ctx) => {
    const project = readableProject(ctx, optString(command, 'projectPath'));
    const query = (optString(command, 'query') ?? '').toLowerCase();
    const files = [...repositoryOf(ctx, project.path).working.keys()];
    return { matches: files.filter((file) => file.toLowerCase().includes(query)).map((relativePath) => ({ relativePath, path: `${project.path}/${relativePath}` })) };
  },
  'preview/read-trusted-text': (command, ctx) => {
    const path = optString(inputOf(command), 'path');
    return { path, text: readLocal(ctx, path ?? ''), truncated: false };
  },
  'preview/read-local-file': (command, ctx) => {
    const input = inputOf(command);
    const path = optString(input, 'absolutePath') ?? optString(input, 'path') ?? '';
    let text: string;
    try {
      text = readLocal(ctx, path);
    } catch {
      return { status: 'unavailable', reason: 'not-found', path };
    }
    const maxBytes = typeof input.maxBytes === 'number' && input.maxBytes > 0 ? input.maxBytes : 1048576;
    const shown = text.slice(0, maxBytes);
    const mimeType = path.endsWith('.json') ? 'application/json' : path.endsWith('.md') ? 'text/markdown' : 'text/plain';
    return { status: 'ready', kind: 'text', path, mimeType, content: shown, text: shown, truncated: text.length > maxBytes };
  },
  'preview/export-local-file': (command, ctx) => {
    const input = inputOf(command);
    const source = optString(input, 'sourcePath') ?? optString(input, 'path') ?? '';
    readLocal(ctx, source);
    const destination = optString(input, 'destinationPath');
    if (!destination) throw new MockFailure('destinationPath is required');
    return { exported: true, sourcePath: projectPathOf(source), destinationPath: projectPathOf(destination) };
  },
  'preview/resolve-path': (command, ctx) => resolvePreviewPath(ctx, inputOf(command)),
};
