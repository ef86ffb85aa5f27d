// Finding a file's content in the conversation when it cannot be read from disk: what a write tool
// wrote, an SVG or HTML fence, or a Markdown document in a reply. The best-scoring candidate wins;
// on a tie the newer message keeps it.
import type { ChatMessageLike, ToolCallLike } from '../messages/types';

const WRITE_TOOLS = new Set(['write', 'write_file', 'edit', 'str_replace', 'search_replace', 'apply_patch', 'apply_diff', 'multi_edit']);

export function isWriteTool(name: string): boolean {
  const n = name.toLowerCase();
  return WRITE_TOOLS.has(n) || n.endsWith('_write') || n.endsWith('_edit');
}

function baseName(path: string): string {
  return path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? '';
}

/** The names a file may go by: the last part of the path and of the title, each also without ".md". */
export function nameCandidates(path: string, title?: string): string[] {
  const names = new Set<string>();
  for (const n of [baseName(path), title ? baseName(title) : '']) {
    if (!n) continue;
    names.add(n);
    names.add(n.replace(/\.md$/i, ''));
  }
  return [...names].filter(Boolean);
}

/** The base score of a candidate text. */
export function baseScore(text: string, fromWriteTool: boolean): number {
  let score = text.length;
  if (fromWriteTool) score += 1000;
  if (text.startsWith('#')) score += 300;
  if (!/^#{1,6}\s/m.test(text.slice(0, 200)) && text.includes('Slice ')) score -= 400;
  if (/^(?:import |export |type |const |function )/m.test(text)) score -= 300;
  return score;
}

/** A JSON string field of a tool's input preview, read strictly, else by a lenient scan. */
export function inputField(preview: string, keys: string[]): string | null {
  try {
    const parsed = JSON.parse(preview) as Record<string, unknown>;
    for (const key of keys) if (typeof parsed?.[key] === 'string') return parsed[key] as string;
  } catch {
    // Not whole JSON: scan for the quoted key.
  }
  for (const key of keys) {
    const at = preview.indexOf(`"${key}"`);
    if (at < 0) continue;
    const m = /^\s*:\s*"/.exec(preview.slice(at + key.length + 2));
    if (!m) continue;
    let i = at + key.length + 2 + m[0].length;
    let out = '';
    const escapes: Record<string, string> = { n: '\n', r: '\r', t: '\t', '"': '"', '\\': '\\', '/': '/' };
    while (i < preview.length && preview[i] !== '"') {
      if (preview[i] === '\\' && i + 1 < preview.length) {
        out += escapes[preview[i + 1] as string] ?? preview[i + 1];
        i += 2;
      } else {
        out += preview[i];
        i += 1;
      }
    }
    return out;
  }
  return null;
}

function concerns(tool: ToolCallLike, path: string, names: string[], title?: string): boolean {
  const p = tool.presentation;
  const paths = [...(p?.targetPaths ?? []), ...(p?.changedPaths ?? [])];
  const stripped = (n: string) => n.replace(/\.md$/i, '');
  if (paths.some((t) => t === path || t.endsWith(path) || path.endsWith(t) || names.some((n) => stripped(baseName(t)) === stripped(n)))) return true;
  const text = `${p?.inputPreview ?? ''}\n${tool.output ?? ''}`;
  return [path, title ?? '', ...names].some((n) => n !== '' && text.includes(n));
}

function toolText(tool: ToolCallLike): string | null {
  const preview = tool.presentation?.inputPreview;
  if (preview) {
    const content = inputField(preview, ['content', 'new_string', 'newString']);
    if (content !== null && content.length >= 80) return content;
  }
  const output = tool.output ?? tool.presentation?.output?.text ?? '';
  if (output.length >= 80 && !/^(permission denied|error)/i.test(output) && (output.startsWith('#') || /^# /m.test(output))) return output;
  return null;
}

/** The last fenced block of a markup kind in a text, with a body of at least 8 characters. */
export function lastMarkupFence(text: string, kind: 'svg' | 'html'): string | null {
  let found: string | null = null;
  for (const m of text.matchAll(/^ {0,3}(`{3,}|~{3,})([^\n]*)\n([\s\S]*?)\n {0,3}\1[ \t]*$/gm)) {
    const info = (m[2] as string).trim().toLowerCase().split(/\s+/)[0]?.replace(/^(?:language-|artifact-)/, '') ?? '';
    const body = m[3] as string;
    if (body.trim().length < 8) continue;
    const kindOf = info === 'svg' || info === 'xml' || (info === '' && /<svg[\s>]/i.test(body)) ? 'svg' : ['html', 'htm', 'artifact', 'ui-html'].includes(info) ? 'html' : null;
    if (kindOf === kind) found = body;
  }
  return found;
}

const IMPORTANT_HEADING = /执行计划|设计方案|implementation plan|design|lifecycle|archive/i;

function textCandidate(text: string, names: string[]): { text: string; score: number } | null {
  const markdownBlocks: string[] = [];
  const rest = text.replace(/^ {0,3}(`{3,}|~{3,})(?:markdown|md)[^\n]*\n([\s\S]*?)\n {0,3}\1[ \t]*$/gim, (_w, _f, body: string) => {
    markdownBlocks.push(body);
    return '';
  });
  const headings = [...rest.matchAll(/^(#{1,6})\s+(.+)$/gm)];
  let best: { text: string; score: number } | null = null;
  headings.forEach((h, i) => {
    const candidate = rest.slice(h.index);
    if (candidate.length < 80) return;
    const level = (h[1] as string).length;
    const heading = h[2] as string;
    let score = baseScore(candidate, false);
    score += 500 * names.filter((n) => heading.includes(n)).length;
    if (IMPORTANT_HEADING.test(heading)) score += 200;
    score += Math.max(0, 40 - 8 * level);
    if (i === headings.length - 1) score += 50;
    if (!best || score > best.score) best = { text: candidate, score };
  });
  if (best) return best;
  const longest = markdownBlocks.sort((a, b) => b.length - a.length)[0];
  if (longest && longest.length >= 80) return { text: longest, score: baseScore(longest, false) };
  const h1 = /^#\s+/m.exec(rest);
  if (h1 && names.some((n) => rest.includes(n))) {
    const tail = rest.slice(h1.index);
    if (tail.length >= 80) return { text: tail, score: baseScore(tail, false) };
  }
  return null;
}

export interface SearchRequest {
  path: string;
  title?: string;
  /** Looking for markup of this kind (an SVG or HTML request). */
  markup?: 'svg' | 'html' | null;
}

/** The best copy of the file in the loaded messages, or null. */
export function searchConversation(messages: readonly ChatMessageLike[], request: SearchRequest): string | null {
  const names = nameCandidates(request.path, request.title);
  let best: { text: string; score: number } | null = null;
  const offer = (text: string, score: number) => {
    if (!best || score > best.score) best = { text, score };
  };
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const message = messages[i] as ChatMessageLike;
    for (const tool of message.tools ?? []) {
      if (!concerns(tool, request.path, names, request.title)) continue;
      const p = tool.presentation;
      if (!isWriteTool(tool.toolName) && !(p?.targetPaths?.length ?? 0) && !p?.inputPreview) continue;
      const text = toolText(tool);
      if (text) offer(text, baseScore(text, true));
    }
    if (request.markup) {
      const fence = lastMarkupFence(message.text, request.markup);
      if (fence) offer(fence, fence.length + 2500);
    }
    const mentioned = [request.path, request.title ?? '', ...names].some((n) => n !== '' && message.text.includes(n));
    if (mentioned) {
      const candidate = textCandidate(message.text, names);
      if (candidate) offer(candidate.text, candidate.score);
    }
  }
  return (best as { text: string } | null)?.text ?? null;
}
