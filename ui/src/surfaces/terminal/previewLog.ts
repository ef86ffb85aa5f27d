// The line-oriented preview shell's output, bounded by entries and by characters.

export const PREVIEW_ENTRIES_LIMIT = 999;
export const PREVIEW_CHARS_LIMIT = 512_000;

export interface PreviewEntry {
  id: number;
  data: string;
  at: string;
}

export interface PreviewLog {
  entries: PreviewEntry[];
  chars: number;
  nextId: number;
}

export const EMPTY_PREVIEW_LOG: PreviewLog = { entries: [], chars: 0, nextId: 1 };

/** Appends one output entry; the oldest entries go first once either limit is passed. */
export function appendPreview(log: PreviewLog, data: string, at: string): PreviewLog {
  if (data === '') return log;
  const entries = [...log.entries, { id: log.nextId, data, at }];
  let chars = log.chars + data.length;
  while (entries.length > 1 && (entries.length > PREVIEW_ENTRIES_LIMIT || chars > PREVIEW_CHARS_LIMIT)) chars -= entries.shift()!.data.length;
  if (chars > PREVIEW_CHARS_LIMIT) {
    // One entry alone over the limit keeps its end.
    const only = entries[0]!;
    entries[0] = { ...only, data: only.data.slice(chars - PREVIEW_CHARS_LIMIT) };
    chars = PREVIEW_CHARS_LIMIT;
  }
  return { entries, chars, nextId: log.nextId + 1 };
}

/** The line the preview shows when the shell ended. */
export function exitLine(exitCode: number | null | undefined): string {
  return `\n[Shell exited${typeof exitCode === 'number' ? ` with code ${exitCode}` : ''}]\n`;
}

/** Drops the control sequences a line-oriented log cannot show (colours, cursor moves, bells). */
export function plainText(data: string): string {
  // eslint-disable-next-line no-control-regex
  return data.replace(/\u001b\[[0-9;?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)|\u001b[@-Z\\-_]|\r(?!\n)|[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g, '');
}
