// The answers of the "git/…" commands as the vocabulary shapes them, read defensively: a field
// of the wrong type counts as missing, never as a crash.

export type GitFileStatus = 'modified' | 'added' | 'deleted' | 'renamed' | 'untracked' | 'conflicted' | string;

export interface GitChangedFile {
  path: string;
  status: GitFileStatus;
  staged: boolean;
  unstaged: boolean;
}

export interface GitBranchState {
  currentBranch: string | null;
  isDetached: boolean;
  headCommit: string | null;
  upstreamBranch: string | null;
  ahead: number;
  behind: number;
  dirty: boolean;
}

/** The working-tree snapshot "git/status" answers. */
export interface GitStatusSnapshot {
  isRepository: boolean;
  branch: GitBranchState;
  changedFiles: GitChangedFile[];
}

export interface GitDiffSummary {
  files: { path: string; additions: number; deletions: number }[];
  totalAdditions: number;
  totalDeletions: number;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const str = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

export function readGitStatus(data: unknown): GitStatusSnapshot {
  const root = record(data);
  const branch = record(root.branch);
  const files = Array.isArray(root.changedFiles) ? root.changedFiles : [];
  return {
    isRepository: record(root.repository).isRepository === true,
    branch: {
      currentBranch: str(branch.currentBranch),
      isDetached: branch.isDetached === true,
      headCommit: str(branch.headCommit),
      upstreamBranch: str(branch.upstreamBranch),
      ahead: count(branch.ahead),
      behind: count(branch.behind),
      dirty: branch.dirty === true,
    },
    changedFiles: files.flatMap((raw) => {
      const file = record(raw);
      const path = str(file.path);
      return path ? [{ path, status: str(file.status) ?? '', staged: file.staged === true, unstaged: file.unstaged === true }] : [];
    }),
  };
}

/** The branch as a heading shows it: its name, "detached @ {7 characters}", or "unknown". */
export function gitBranchLabel(branch: GitBranchState): string {
  if (branch.isDetached) return `detached @ ${(branch.headCommit ?? '').slice(0, 7)}`;
  return branch.currentBranch ?? 'unknown';
}

/** The one-letter mark of a file status: M, A, D, R, U (untracked), C (conflicted), else its first letter. */
export function gitStatusLetter(status: GitFileStatus): string {
  const letters: Record<string, string> = { modified: 'M', added: 'A', deleted: 'D', renamed: 'R', untracked: 'U', conflicted: 'C' };
  return letters[status] ?? (status ? status[0]!.toUpperCase() : '?');
}

export function readGitDiffSummary(data: unknown): GitDiffSummary {
  const root = record(data);
  const files = (Array.isArray(root.files) ? root.files : []).flatMap((raw) => {
    const file = record(raw);
    const path = str(file.path);
    return path ? [{ path, additions: count(file.additions), deletions: count(file.deletions) }] : [];
  });
  return {
    files,
    totalAdditions: typeof root.totalAdditions === 'number' ? root.totalAdditions : files.reduce((n, f) => n + f.additions, 0),
    totalDeletions: typeof root.totalDeletions === 'number' ? root.totalDeletions : files.reduce((n, f) => n + f.deletions, 0),
  };
}
