// A small in-memory Git repository per project: committed files, the working tree, staged paths,
// commits and branches. Diffs are real unified diffs of the file texts, so line counts, the diff
// view and undo all work on the same contents the file tree shows.
import { createTwoFilesPatch } from 'diff';
import { patchLineCounts } from '../vocabulary/patch';
import type { MockContext } from './context';
import { FAKE_FILE_PATHS, fakeFileText } from './projects';
import { MockFailure, fnv1a32 } from './util';

export interface Commit {
  hash: string;
  subject: string;
  author: string;
  date: string;
  parents: string[];
  branch: string;
  /** The committed tree, to diff and check out against. */
  tree: Map<string, string>;
}

export interface Repository {
  root: string;
  /** The checked-out branch, or null on a detached head. */
  branch: string | null;
  head: string;
  branches: Map<string, string>;
  commits: Commit[];
  working: Map<string, string>;
  staged: Set<string>;
  stashes: Map<string, string | null>[];
}

export type FileStatus = 'modified' | 'added' | 'deleted' | 'untracked';

export interface WorkingChange {
  path: string;
  status: FileStatus;
  staged: boolean;
  additions: number;
  deletions: number;
}

/** Edits the seed working tree carries on top of the first commit, so a new project has changes. */
function seedEdits(tree: Map<string, string>): Map<string, string> {
  const working = new Map(tree);
  const app = tree.get('src/app.ts');
  if (app !== undefined) working.set('src/app.ts', app.replace("  console.log('started');\n", "  console.log('started');\n  console.log('ready');\n"));
  const readme = tree.get('README.md');
  if (readme !== undefined) working.set('README.md', `${readme}\n## Notes\n\nWork in progress.\n`);
  return working;
}

export function repositoryOf(ctx: MockContext, root: string): Repository {
  const repos = ctx.group('git-repositories', () => new Map<string, Repository>());
  let repo = repos.get(root);
  if (repo) return repo;
  const tree = new Map<string, string>();
  for (const path of FAKE_FILE_PATHS) tree.set(path, fakeFileText(root, path) ?? '');
  const at = ctx.now();
  const subjects = ['Add formatter tests', 'Wire the app start', 'Initial commit'];
  const commits: Commit[] = subjects.map((subject, i) => ({
    hash: fnv1a32(`${root}:${i}`) + fnv1a32(`${i}:${root}`),
    subject,
    author: 'Mock Author <mock@example.invalid>',
    date: new Date(at - (i + 1) * 3600000).toISOString(),
    parents: [],
    branch: 'main',
    tree: new Map(tree),
  }));
  commits.forEach((commit, i) => {
    const parent = commits[i + 1];
    if (parent) commit.parents = [parent.hash];
  });
  const head = commits[0]!.hash;
  repo = {
    root,
    branch: 'main',
    head,
    branches: new Map([
      ['main', head],
      ['feature/composer-toolbar', commits[1]!.hash],
    ]),
    commits,
    working: seedEdits(tree),
    staged: new Set(),
    stashes: [],
  };
  repos.set(root, repo);
  return repo;
}

export function headTree(repo: Repository): Map<string, string> {
  return repo.commits.find((commit) => commit.hash === repo.head)?.tree ?? new Map();
}

export function unifiedPatch(path: string, before: string | null, after: string | null): string {
  const patch = createTwoFilesPatch(before === null ? '/dev/null' : `a/${path}`, after === null ? '/dev/null' : `b/${path}`, before ?? '', after ?? '', undefined, undefined, { context: 3 });
  // The package writes an "Index:" banner and a separator line first; a Git patch starts at "---".
  const start = patch.indexOf('--- ');
  return start > 0 ? patch.slice(start) : patch;
}

export function workingChanges(repo: Repository): WorkingChange[] {
  const head = headTree(repo);
  const paths = [...new Set([...head.keys(), ...repo.working.keys()])].sort();
  const changes: WorkingChange[] = [];
  for (const path of paths) {
    const before = head.get(path) ?? null;
    const after = repo.working.get(path) ?? null;
    if (before === after) continue;
    const status: FileStatus = before === null ? (repo.staged.has(path) ? 'added' : 'untracked') : after === null ? 'deleted' : 'modified';
    changes.push({ path, status, staged: repo.staged.has(path), ...patchLineCounts(unifiedPatch(path, before, after)) });
  }
  return changes;
}

/** Sets or removes a working-tree file (null removes it); a file back at its committed text leaves the index. */
export function writeWorking(repo: Repository, path: string, text: string | null): void {
  if (text === null) repo.working.delete(path);
  else repo.working.set(path, text);
  if ((headTree(repo).get(path) ?? null) === text) repo.staged.delete(path);
}

export function commitStaged(repo: Repository, message: string, now: number): Commit {
  const staged = workingChanges(repo).filter((change) => change.staged);
  if (staged.length === 0) throw new MockFailure('nothing to commit');
  const tree = new Map(headTree(repo));
  for (const { path } of staged) {
    const text = repo.working.get(path);
    if (text === undefined) tree.delete(path);
    else tree.set(path, text);
  }
  const commit: Commit = {
    hash: fnv1a32(`${repo.root}:${message}:${now}`) + fnv1a32(`${message}:${now}:${repo.commits.length}`),
    subject: message.split('\n')[0] ?? message,
    author: 'Mock Author <mock@example.invalid>',
    date: new Date(now).toISOString(),
    parents: [repo.head],
    branch: repo.branch ?? 'HEAD',
    tree,
  };
  repo.commits.unshift(commit);
  repo.head = commit.hash;
  if (repo.branch) repo.branches.set(repo.branch, commit.hash);
  repo.staged.clear();
  return commit;
}

/** Switches to a branch or a commit (detached); uncommitted changes block it, as in Git without --force. */
export function checkout(repo: Repository, ref: string): void {
  const branchHead = repo.branches.get(ref);
  const commit = branchHead ? repo.commits.find((entry) => entry.hash === branchHead) : repo.commits.find((entry) => ref.length >= 4 && entry.hash.startsWith(ref));
  if (!commit) throw new MockFailure(`pathspec '${ref}' did not match any branch or commit`);
  if (workingChanges(repo).length > 0) throw new MockFailure('Working tree has uncommitted changes; commit or stash them first');
  repo.branch = branchHead ? ref : null;
  repo.head = commit.hash;
  repo.working = new Map(commit.tree);
  repo.staged.clear();
}
