// "git/…": a per-project simulated repository with a branch, changes and commits.
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import { projectPathOf } from './projects';
import { MockFailure, fnv1a32, inputOf, optInteger, optString, optStringArray } from './util';
import type { MockCommand } from './util';

interface Change {
  path: string;
  status: 'modified' | 'added' | 'deleted';
  staged: boolean;
  additions: number;
  deletions: number;
}

interface Commit {
  hash: string;
  subject: string;
  author: string;
  date: string;
  parents: string[];
  branch: string;
}

interface Repo {
  branch: string;
  branches: string[];
  changes: Change[];
  commits: Commit[];
  stashes: Change[][];
}

function repoOf(ctx: MockContext, command: MockCommand): { path: string; repo: Repo } {
  const path = projectPathOf(optString(command, 'projectPath') ?? optString(inputOf(command), 'projectPath'));
  const repos = ctx.group('git', () => new Map<string, Repo>());
  let repo = repos.get(path);
  if (!repo) {
    const at = ctx.now();
    const commit = (i: number, subject: string): Commit => ({
      hash: fnv1a32(`${path}:${i}`) + fnv1a32(`${i}:${path}`).slice(0, 4),
      subject,
      author: 'Mock Author <mock@example.invalid>',
      date: new Date(at - i * 3600000).toISOString(),
      parents: [],
      branch: 'main',
    });
    const commits = [commit(0, 'Add formatter tests'), commit(1, 'Wire the app start'), commit(2, 'Initial commit')];
    commits.forEach((entry, i) => {
      const parent = commits[i + 1];
      if (parent) entry.parents = [parent.hash];
    });
    repo = {
      branch: 'main',
      branches: ['main', 'feature/composer-toolbar'],
      changes: [
        { path: 'src/app.ts', status: 'modified', staged: false, additions: 4, deletions: 1 },
        { path: 'README.md', status: 'modified', staged: false, additions: 2, deletions: 0 },
      ],
      commits,
      stashes: [],
    };
    repos.set(path, repo);
  }
  return { path, repo };
}

/** The working-tree snapshot: repository, branch and changed files. */
function status(repo: Repo): Record<string, unknown> {
  return {
    repository: { isRepository: true },
    branch: {
      currentBranch: repo.branch,
      isDetached: false,
      headCommit: repo.commits[0]?.hash ?? null,
      upstreamBranch: null,
      ahead: 0,
      behind: 0,
      dirty: repo.changes.length > 0,
    },
    changedFiles: repo.changes.map(({ path, status: kind, staged }) => ({ path, status: kind, staged, unstaged: !staged })),
  };
}

/** The files a stage or unstage names; an empty list means all changed files. */
function pathsOf(command: MockCommand, repo: Repo): string[] {
  const paths = optStringArray(inputOf(command), 'paths');
  return paths.length > 0 ? paths : repo.changes.map((change) => change.path);
}

export const gitCommands: Record<string, CommandHandler> = {
  'git/status': (command, ctx) => status(repoOf(ctx, command).repo),
  'git/diff-summary': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    const files = repo.changes.map(({ path: file, additions, deletions }) => ({ path: file, additions, deletions }));
    return { files, totalAdditions: files.reduce((n, f) => n + f.additions, 0), totalDeletions: files.reduce((n, f) => n + f.deletions, 0) };
  },
  'git/diff-file': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    const file = optString(command, 'path');
    const change = repo.changes.find((entry) => entry.path === file);
    if (!change) return { diff: { patch: '', isBinary: false, truncated: false, additions: 0, deletions: 0 } };
    const added = Array.from({ length: change.additions }, (_, i) => `+added line ${i + 1}`);
    const removed = Array.from({ length: change.deletions }, (_, i) => `-removed line ${i + 1}`);
    return {
      diff: {
        patch: `--- a/${change.path}\n+++ b/${change.path}\n@@ -1,${change.deletions + 1} +1,${change.additions + 1} @@\n context\n${[...removed, ...added].join('\n')}\n`,
        isBinary: false,
        truncated: false,
        additions: change.additions,
        deletions: change.deletions,
      },
    };
  },
  'git/log-graph': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    const limit = Math.max(1, Math.min(500, optInteger(command, 'limit') ?? 50));
    return { commits: repo.commits.slice(0, limit), hasMore: repo.commits.length > limit };
  },
  'git/branch-list': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    return { current: repo.branch, branches: repo.branches.map((name) => ({ name, current: name === repo.branch })) };
  },
  'git/branch-create': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    const name = optString(inputOf(command), 'name');
    if (!name || !/^[A-Za-z0-9._/-]+$/.test(name) || name.includes('..') || name.startsWith('-')) throw new MockFailure(`invalid branch name ${name ?? ''}`.trimEnd());
    if (repo.branches.includes(name)) throw new MockFailure(`branch ${name} already exists`);
    repo.branches.push(name);
    if (inputOf(command).checkout === true) repo.branch = name;
    return { branch: name, current: repo.branch };
  },
  'git/checkout': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    const ref = optString(inputOf(command), 'ref');
    if (!ref) throw new MockFailure('ref is required');
    if (!repo.branches.includes(ref)) throw new MockFailure(`unknown branch ${ref}`);
    if (repo.changes.length > 0 && inputOf(command).force !== true) throw new MockFailure('Working tree has uncommitted changes; commit or stash them first');
    repo.branch = ref;
    return status(repo);
  },
  'git/commit': (command, ctx) => {
    const { path, repo } = repoOf(ctx, command);
    const message = optString(inputOf(command), 'message');
    if (!message) throw new MockFailure('commit message is required');
    const staged = repo.changes.filter((change) => change.staged);
    const included = staged.length > 0 ? staged : inputOf(command).all === true ? repo.changes : [];
    if (included.length === 0) throw new MockFailure('nothing to commit');
    const head = repo.commits[0];
    const hash = fnv1a32(`${path}:${message}:${ctx.now()}`) + fnv1a32(message).slice(0, 4);
    repo.commits.unshift({ hash, subject: message.split('\n')[0] ?? message, author: 'Mock Author <mock@example.invalid>', date: ctx.nowIso(), parents: head ? [head.hash] : [], branch: repo.branch });
    repo.changes = repo.changes.filter((change) => !included.includes(change));
    return { commit: repo.commits[0], status: status(repo) };
  },
  'git/stage': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    for (const file of pathsOf(command, repo)) {
      const change = repo.changes.find((entry) => entry.path === file);
      if (!change) throw new MockFailure(`no change to stage at ${file}`);
      change.staged = true;
    }
    return status(repo);
  },
  'git/unstage': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    for (const file of pathsOf(command, repo)) {
      const change = repo.changes.find((entry) => entry.path === file);
      if (change) change.staged = false;
    }
    return status(repo);
  },
  'git/stash': (command, ctx) => {
    const { repo } = repoOf(ctx, command);
    if (inputOf(command).pop === true) {
      const top = repo.stashes.pop();
      if (!top) throw new MockFailure('no stash to pop');
      repo.changes.push(...top);
    } else {
      if (repo.changes.length === 0) throw new MockFailure('no local changes to stash');
      repo.stashes.push(repo.changes);
      repo.changes = [];
    }
    return { ...status(repo), stashCount: repo.stashes.length };
  },
};
