// The stand-in agent reads the files a prompt names: each absolute, home or "./" path with an
// extension becomes a read tool that runs for a moment before the reply, as a real agent's would.
import type { MockToolCall } from './records';

/** How long each read runs, long enough for the page to show what is being read. */
export const READ_TOOL_MS = 1200;
const MAX_READS = 3;
const PATH = /(?:^|[\s(（])((?:\/|\.\/|~\/)[^\s,;:'"`()（），；。]+\.[A-Za-z0-9]{1,8})(?=$|[\s,;:.!?'"`)）\]，；。])/g;

/** The files a prompt asks about, in order, without repeats, at most three. */
export function promptFilePaths(text: string): string[] {
  const paths: string[] = [];
  for (const match of text.matchAll(PATH)) {
    const path = match[1]!;
    if (!paths.includes(path)) paths.push(path);
    if (paths.length === MAX_READS) break;
  }
  return paths;
}

export function readTool(id: string, path: string, runId: string, responseMessageId: string): MockToolCall {
  return {
    toolCallId: `mock-read-${id}`,
    toolName: 'read_file',
    status: 'running',
    output: '',
    runId,
    responseMessageId,
    presentation: { kind: 'filesystem', actionVerb: 'Read', targetPaths: [path], inputPreview: JSON.stringify({ path }) },
  };
}

/** The stand-in has no file system of its own: the read reports the file it was asked for. */
export function finishReadTool(tool: MockToolCall, startedAt: string, endedAt: string): void {
  const path = tool.presentation?.targetPaths?.[0] ?? '';
  const text = `(stand-in host) ${path}`;
  tool.status = 'done';
  tool.output = text;
  tool.presentation = { ...tool.presentation, output: { text, truncated: false, redacted: false }, startedAt, endedAt };
}
