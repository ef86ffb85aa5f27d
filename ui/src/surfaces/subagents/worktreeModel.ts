// The clean-up of finished subagent worktrees: what "subagent/worktree-gc-preview" answers, read
// defensively, and the sizes as the section shows them.

export interface WorktreePreview {
  totalBytes: number;
  reclaimableBytes: number;
  reclaimableCount: number;
  entryCount: number;
  foreignCount: number;
}

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);

export function readWorktreePreview(data: unknown): WorktreePreview | null {
  if (typeof data !== 'object' || data === null) return null;
  const d = data as Record<string, unknown>;
  const entries = Array.isArray(d.entries) ? d.entries : [];
  const foreign = Array.isArray(d.foreign) ? d.foreign.filter((entry) => typeof entry === 'object' && entry !== null && typeof (entry as Record<string, unknown>).worktreePath === 'string') : [];
  return {
    totalBytes: count(d.totalBytes),
    reclaimableBytes: count(d.reclaimableBytes),
    reclaimableCount: count(d.reclaimableCount),
    entryCount: entries.length,
    foreignCount: foreign.length,
  };
}

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatBytes(bytes: number): string {
  if (bytes >= GB) return `${(bytes / GB).toFixed(1)} GB`;
  if (bytes >= MB) return `${Math.round(bytes / MB)} MB`;
  if (bytes >= KB) return `${Math.round(bytes / KB)} KB`;
  return `${Math.max(0, Math.round(bytes))} B`;
}

/** Whether the section has anything to say: worktrees of ours or of other tools. */
export function previewShown(preview: WorktreePreview | null): preview is WorktreePreview {
  return preview !== null && (preview.entryCount > 0 || preview.totalBytes > 0 || preview.foreignCount > 0);
}
