// Line counts of a unified diff. Only lines inside a hunk count, so a removed line that itself
// starts with "--" (shown as "---…") is not taken for a file header.

export interface PatchCounts {
  additions: number;
  deletions: number;
}

const HUNK = /^@@ -\d+(?:,(\d+))? \+\d+(?:,(\d+))? @@/;

export function patchLineCounts(patch: string): PatchCounts {
  let additions = 0;
  let deletions = 0;
  // Lines still expected in the current hunk, old side and new side.
  let oldLeft = 0;
  let newLeft = 0;
  for (const line of patch.split('\n')) {
    if (oldLeft === 0 && newLeft === 0) {
      const hunk = HUNK.exec(line);
      if (hunk) {
        oldLeft = hunk[1] === undefined ? 1 : Number(hunk[1]);
        newLeft = hunk[2] === undefined ? 1 : Number(hunk[2]);
      }
      continue;
    }
    if (line.startsWith('\\')) continue;
    if (line.startsWith('+')) {
      additions++;
      newLeft--;
    } else if (line.startsWith('-')) {
      deletions++;
      oldLeft--;
    } else {
      oldLeft--;
      newLeft--;
    }
    if (oldLeft < 0 || newLeft < 0) oldLeft = newLeft = 0;
  }
  return { additions, deletions };
}
