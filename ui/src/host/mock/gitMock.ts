// "git/…": the project's in-memory repository (./repository) as Git commands see it.
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import { projectPathOf } from './projects';
import { checkout, commitStaged, headTree, repositoryOf, unifiedPatch, workingChanges, writeWorking, type Commit, type Repository } from './repository';
import { MockFailure, inputOf, optInteger, optString, optStringArray } from './util';
import type { MockCommand } from './util';

/** Patches longer than this are cut and marked truncated, as a host caps what it sends. */
export const DIFF_PATCH_LIMIT = 1_000_000;

function repoFor(ctx: MockContext, command: MockCommand): Repository {
  return repositoryOf(ctx, projectPathOf(optString(command, 'projectPath') ?? optString(inputOf(command), 'projectPath')));
}

/** The working-tree snapshot: repository, branch and changed files. */
function status(repo: Repository): Record<string, unknown> {
  const changes = workingChanges(repo);
  return {
    repository: { isRepository: true },
    branch: {
      currentBranch: repo.branch,
      isDetached: repo.branch === null,
      headCommit: repo.head,
      upstreamBranch: null,
      ahead: 0,
      behind: 0,
      dirty: changes.length > 0,
    },
    changedFiles: changes.map(({ path, status: kind, staged }) => ({ path, status: kind, staged, unstaged: !staged })),
  };
}

function commitView({ tree: _tree, ...commit }: Commit): Omit<Commit, 'tree'> {
  return commit;
}

/** The files a stage or unstage names; an empty list means all changed files. */
function pathsOf(command: MockCommand, repo: Repository): string[] {
  const paths = optStringArray(inputOf(command), 'paths');
  return paths.length > 0 ? paths : workingChanges(repo).map((change) => change.path);
}

export const gitCommands: Record<string, CommandHandler> = {
  'git/status': (command, ctx) => status(repoFor(ctx, command)),
  'git/diff-summary': (command, ctx) => {
    const files = workingChanges(repoFor(ctx, command)).map(({ path, additions, deletions }) => ({ path, additions, deletions }));
    return { files, totalAdditions: files.reduce((n, f) => n + f.additions, 0), totalDeletions: files.reduce((n, f) => n + f.deletions, 0) };
  },
  'git/diff-file': (command, ctx) => {
    const repo = repoFor(ctx, command);
    const path = optString(command, 'path');
    if (!path) throw new MockFailure('path is required');
    const change = workingChanges(repo).find((entry) => entry.path === path);
    if (!change) return { diff: { patch: '', isBinary: false, truncated: false, additions: 0, deletions: 0 } };
    const patch = unifiedPatch(path, headTree(repo).get(path) ?? null, repo.working.get(path) ?? null);
    const truncated = patch.length > DIFF_PATCH_LIMIT;
    return { diff: { patch: truncated ? patch.slice(0, patch.lastIndexOf('\n', DIFF_PATCH_LIMIT) + 1) : patch, isBinary: false, truncated, additions: change.additions, deletions: change.deletions } };
  },
  'git/log-graph': (command, ctx) => {
    const repo = repoFor(ctx, command);
    const limit = Math.max(1, Math.min(500, optInteger(command, 'limit') ?? 50));
    // The history reachable from HEAD, newest first.
    const byHash = new Map(repo.commits.map((commit) => [commit.hash, commit]));
    const reachable: Commit[] = [];
    for (let at = byHash.get(repo.head); at && reachable.length <= limit; at = byHash.get(at.parents[0] ?? '')) reachable.push(at);
    return { commits: reachable.slice(0, limit).map(commitView), hasMore: reachable.length > limit };
  },
  'git/branch-list': (command, ctx) => {
    const repo = repoFor(ctx, command);
    return { current: repo.branch, branches: [...repo.branches.keys()].map((name) => ({ name, current: name === repo.branch })) };
  },
  'git/branch-create': (command, ctx) => {
    const repo = repoFor(ctx, command);
    const name = optString(inputOf(command), 'name');
    if (!name || !/^[A-Za-z0-9._/-]+$/.test(name) || name.includes('..') || name.startsWith('-') || name.endsWith('/')) throw new MockFailure(`invalid branch name ${name ?? ''}`.trimEnd());
    if (repo.branches.has(name)) throw new MockFailure(`branch ${name} already exists`);
    repo.branches.set(name, repo.head);
    // A new branch starts at HEAD, so switching to it keeps the working tree as it is.
    if (inputOf(command).checkout === true) repo.branch = name;
    return { branch: name, current: repo.branch };
  },
  'git/checkout': (command, ctx) => {
    const repo = repoFor(ctx, command);
    const ref = optString(inputOf(command), 'ref');
    if (!ref) throw new MockFailure('ref is required');
    checkout(repo, ref);
    return status(repo);
  },
  'git/commit': (command, ctx) => {
    const repo = repoFor(ctx, command);
    const message = optString(inputOf(command), 'message')?.trim();
    if (!message) throw new MockFailure('commit message is required');
    if (inputOf(command).all === true) for (const change of workingChanges(repo)) repo.staged.add(change.path);
    const commit = commitStaged(repo, message, ctx.now());
    return { commit: commitView(commit), status: status(repo) };
  },
  'git/stage': (command, ctx) => {
    const repo = repoFor(ctx, command);
    const changed = new Set(workingChanges(repo).map((change) => change.path));
    const paths = pathsOf(command, repo);
    const unknown = paths.find((path) => !changed.has(path));
    if (unknown) throw new MockFailure(`no change to stage at ${unknown}`);
    for (const path of paths) repo.staged.add(path);
    return status(repo);
  },
  'git/unstage': (command, ctx) => {
    const repo = repoFor(ctx, command);
    for (const path of pathsOf(command, repo)) repo.staged.delete(path);
    return status(repo);
  },
  'git/stash': (command, ctx) => {
    const repo = repoFor(ctx, command);
    if (inputOf(command).pop === true) {
      const top = repo.stashes.pop();
      if (!top) throw new MockFailure('no stash to pop');
      for (const [path, text] of top) writeWorking(repo, path, text);
    } else {
      const changes = workingChanges(repo);
      if (changes.length === 0) throw new MockFailure('no local changes to stash');
      const head = headTree(repo);
      repo.stashes.push(new Map(changes.map(({ path }) => [path, repo.working.get(path) ?? null])));
      for (const { path } of changes) writeWorking(repo, path, head.get(path) ?? null);
    }
    return { ...status(repo), stashCount: repo.stashes.length };
  },
};
