// Markdown → blocks. Prose becomes sanitised HTML with the page's classes; code fences, math
// fences and diagrams become their own blocks so components can highlight and typeset them.
// Settled blocks are cached by their source, so a streaming reply re-parses only its tail.
import { Marked, type Token, type Tokens, type TokenizerAndRendererExtension } from 'marked';
import { CITATION_HREF_PREFIX, prepareMarkdown, splitCode } from './prepare';
import { extensionOf, fileNameOf, findTextPaths, isAbsoluteLocalPath, isDownloadablePath, localLinkTarget } from './localPaths';
import { sanitizeHtml } from './sanitize';
import type { KnowledgeCitation } from '../types';

export type MarkdownBlock =
  | { type: 'html'; key: string; html: string }
  | { type: 'code'; key: string; code: string; lang: string; reference: CodeReference | null; artifactIndex: number | null; info?: string; open?: boolean }
  | { type: 'math'; key: string; source: string }
  | { type: 'mermaid'; key: string; source: string };

export interface CodeReference {
  start: number;
  end: number;
  path: string;
}

// Entities already in the text (the preparation writes "&lt;") are kept, not escaped twice.
const escapeText = (s: string) => s.replace(/&(?!#?[A-Za-z0-9]+;)/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

const escapeHtml = (s: string) =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');

/** "{start}:{end}:{path}" with start ≥ 1 and end ≥ start. */
export function parseCodeReference(info: string): CodeReference | null {
  const m = /^(\d+):(\d+):(.+)$/.exec(info.trim());
  if (!m) return null;
  const start = Number(m[1]);
  const end = Number(m[2]);
  if (start < 1 || end < start) return null;
  return { start, end, path: (m[3] as string).trim() };
}

const MATH_LANGS = new Set(['math', 'latex', 'katex', 'tex']);
const ARTIFACT_LANGS = new Set(['html', 'htm', 'svg', 'artifact-html', 'artifact_html', 'ui-html', 'ui_html', 'html-artifact']);

/** Whether a fenced block's raw text ends with its closing fence (a streaming reply may not yet). */
function fenceClosed(raw: string): boolean {
  const lines = raw.replace(/\n+$/, '').split('\n');
  if (lines.length < 2) return false;
  const open = /^ {0,3}(`{3,}|~{3,})/.exec(lines[0] as string);
  if (!open) return true;
  const fence = open[1] as string;
  const close = new RegExp(`^ {0,3}${fence[0] === '`' ? '`' : '~'}{${fence.length},}\\s*$`);
  return close.test(lines[lines.length - 1] as string);
}

function docChip(path: string, label: string): string {
  return `<button type="button" class="md-doc-chip" data-doc-path="${escapeHtml(path)}" title="${escapeHtml(path)}">${label}</button>`;
}

function isMarkdownDocLink(href: string, label: string): boolean {
  return /\.md$/i.test(href.split(/[?#]/)[0] ?? '') || /Plan|Document/.test(label) || /^\s*(📄|📃|📑|🗒|📝)/u.test(label);
}

function chipifyText(escaped: string, raw: string): string {
  const found = findTextPaths(raw);
  if (found.length === 0) return escaped;
  let out = '';
  let last = 0;
  for (const m of found) {
    out += escapeText(raw.slice(last, m.start));
    out += docChip(m.path, escapeHtml(fileNameOf(m.path)));
    last = m.end;
  }
  return out + escapeText(raw.slice(last));
}

interface RenderContext {
  citations: Map<number, KnowledgeCitation>;
}

function citationLocation(c: KnowledgeCitation): string {
  if (c.page !== undefined) return c.pageEnd !== undefined && c.pageEnd !== c.page ? `p.${c.page}–${c.pageEnd}` : `p.${c.page}`;
  if (c.line !== undefined) return c.lineEnd !== undefined && c.lineEnd !== c.line ? `L${c.line}–${c.lineEnd}` : `L${c.line}`;
  return '';
}

function citationHtml(n: number, ctx: RenderContext): string {
  const c = ctx.citations.get(n);
  if (!c) return `[${n}]`;
  const base = c.path ? fileNameOf(c.path) : '';
  const location = citationLocation(c);
  // The label text is completed in the page's locale by the component (data-citation-*).
  return (
    `<span class="md-citation" tabindex="0" data-citation="${n}" data-citation-base="${escapeHtml(base)}" data-citation-title="${escapeHtml(c.title ?? '')}">` +
    `<sup class="md-citation-marker">${n}</sup>` +
    `<span class="md-citation-card" role="tooltip"><strong>${escapeHtml(base)}</strong>` +
    (c.title ? `<span class="md-citation-title">${escapeHtml(c.title)}</span>` : '') +
    (location ? `<span class="md-citation-location">${escapeHtml(location)}</span>` : '') +
    (c.text ? `<span class="md-citation-text">${escapeHtml(c.text)}</span>` : '') +
    `</span></span>`
  );
}

const CALLOUT = /^\s*\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\]\s*/i;

const mathBlock: TokenizerAndRendererExtension = {
  name: 'mathBlock',
  level: 'block',
  start: (src) => src.match(/^ {0,3}\$\$/m)?.index,
  tokenizer(src) {
    const m = /^ {0,3}\$\$([\s\S]+?)\$\$[ \t]*(?:\n|$)/.exec(src);
    if (m) return { type: 'mathBlock', raw: m[0], text: (m[1] as string).trim() };
    return undefined;
  },
  renderer: (token) => `<div class="md-math md-math-display" data-math="${escapeHtml(token.text as string)}"></div>`,
};

const mathInline: TokenizerAndRendererExtension = {
  name: 'mathInline',
  level: 'inline',
  start: (src) => src.indexOf('$$') >= 0 ? src.indexOf('$$') : undefined,
  tokenizer(src) {
    const m = /^\$\$([^\n]*?)\$\$/.exec(src);
    if (m) return { type: 'mathInline', raw: m[0], text: (m[1] as string).trim() };
    return undefined;
  },
  renderer: (token) => `<span class="md-math md-math-inline" data-math="${escapeHtml(token.text as string)}"></span>`,
};

function delimited(name: string, delimiter: string, className: string, tag: string): TokenizerAndRendererExtension {
  const d = delimiter.replace(/[$^*=]/g, '\\$&');
  const re = new RegExp(`^${d}(?=\\S)([^\\n]*?\\S)${d}`);
  return {
    name,
    level: 'inline',
    start: (src) => (src.indexOf(delimiter) >= 0 ? src.indexOf(delimiter) : undefined),
    tokenizer(src) {
      const m = re.exec(src);
      if (!m) return undefined;
      return { type: name, raw: m[0], text: m[1] as string, tokens: this.lexer.inlineTokens(m[1] as string) };
    },
    renderer(token) {
      return `<${tag} class="${className}">${this.parser.parseInline(token.tokens ?? [])}</${tag}>`;
    },
  };
}

const footnoteRef: TokenizerAndRendererExtension = {
  name: 'footnoteRef',
  level: 'inline',
  start: (src) => (src.indexOf('[^') >= 0 ? src.indexOf('[^') : undefined),
  tokenizer(src) {
    const m = /^\[\^([^\]\s]+)\]/.exec(src);
    if (m) return { type: 'footnoteRef', raw: m[0], id: m[1] };
    return undefined;
  },
  renderer: (token) => {
    const id = escapeHtml(token.id as string);
    return `<sup class="md-footnote-ref"><a href="#fn-${id}" id="fnref-${id}">${id}</a></sup>`;
  },
};

function makeMarked(ctx: RenderContext): Marked {
  const marked = new Marked({ gfm: true, breaks: false, async: false });
  marked.use({
    extensions: [
      mathBlock,
      mathInline,
      footnoteRef,
      delimited('mark', '==', 'md-mark', 'mark'),
      delimited('sup', '^', 'md-sup', 'sup'),
    ],
    renderer: {
      paragraph({ tokens }) {
        return `<p class="md-p">${this.parser.parseInline(tokens)}</p>\n`;
      },
      heading({ tokens, depth }) {
        return `<h${depth} class="md-h md-h${depth}">${this.parser.parseInline(tokens)}</h${depth}>\n`;
      },
      list(token) {
        const body = token.items.map((item) => this.listitem(item)).join('');
        if (token.ordered) {
          const start = token.start !== '' && token.start !== 1 ? ` start="${Number(token.start)}"` : '';
          return `<ol class="md-list md-list-ordered"${start}>${body}</ol>\n`;
        }
        return `<ul class="md-list">${body}</ul>\n`;
      },
      listitem(item) {
        return `<li class="md-list-item${item.task ? ' md-task-item' : ''}">${this.parser.parse(item.tokens)}</li>\n`;
      },
      checkbox({ checked }) {
        return `<input type="checkbox" class="md-task-checkbox" disabled${checked ? ' checked' : ''}> `;
      },
      hr() {
        return '<hr class="md-hr">\n';
      },
      del({ tokens }) {
        return `<del class="md-del">${this.parser.parseInline(tokens)}</del>`;
      },
      em({ tokens }) {
        return `<em class="md-em">${this.parser.parseInline(tokens)}</em>`;
      },
      strong({ tokens }) {
        return `<strong class="md-strong">${this.parser.parseInline(tokens)}</strong>`;
      },
      html() {
        // Raw HTML is never rendered.
        return '';
      },
      table(token) {
        const cell = (c: Tokens.TableCell) => {
          const tag = c.header ? 'th' : 'td';
          const align = c.align ? ` style="text-align:${c.align}" data-align="${c.align}"` : '';
          return `<${tag}${align}>${this.parser.parseInline(c.tokens)}</${tag}>`;
        };
        const head = `<thead><tr>${token.header.map(cell).join('')}</tr></thead>`;
        const rows = token.rows.map((r) => `<tr>${r.map(cell).join('')}</tr>`).join('');
        return `<div class="md-table-wrapper"><table class="md-table">${head}<tbody>${rows}</tbody></table></div>\n`;
      },
      blockquote({ tokens }) {
        const first = tokens[0];
        if (first && first.type === 'paragraph') {
          const m = CALLOUT.exec((first as Tokens.Paragraph).text);
          if (m) {
            const type = (m[1] as string).toLowerCase();
            const rest = (first as Tokens.Paragraph).text.slice(m[0].length);
            const restTokens = rest.trim() ? this.parser.parseInline(marked.Lexer.lexInline(rest)) : '';
            const body = (restTokens ? `<p class="md-p">${restTokens}</p>` : '') + this.parser.parse(tokens.slice(1));
            return `<div class="md-callout md-callout-${type}"><span class="md-callout-badge">${type.toUpperCase()}</span>${body}</div>\n`;
          }
        }
        return `<blockquote class="md-blockquote">${this.parser.parse(tokens)}</blockquote>\n`;
      },
      image({ href, text }) {
        if (!href) return `<span class="md-image-fallback">${escapeHtml(text || 'Image unavailable')}</span>`;
        return `<img class="md-image" src="${escapeHtml(href)}" alt="${escapeHtml(text)}" loading="lazy" referrerpolicy="no-referrer">`;
      },
      link({ href, tokens }) {
        const label = this.parser.parseInline(tokens);
        const plain = this.parser.parseInline(tokens, this.parser.textRenderer);
        if (href.startsWith(CITATION_HREF_PREFIX)) return citationHtml(Number(href.slice(CITATION_HREF_PREFIX.length)), ctx);
        const local = localLinkTarget(href);
        if (local && local.kind === 'absolute') {
          if (/[\\/]$/.test(local.path)) return `<code class="md-code-inline">${escapeHtml(local.path)}</code>`;
          return docChip(local.path, label);
        }
        if (isMarkdownDocLink(href, plain) && !/^(https?|mailto):/i.test(href)) return docChip(href, label);
        return `<a class="md-link" href="${escapeHtml(href)}" target="_blank" rel="noopener noreferrer">${label}</a>`;
      },
      codespan({ text }) {
        // marked hands over the span already escaped.
        const raw = text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');
        if (isDownloadablePath(raw)) return docChip(raw.replace(/^file:\/\/(localhost)?/i, ''), escapeHtml(fileNameOf(raw)));
        return `<code class="md-code-inline">${text}</code>`;
      },
      text(token) {
        if ('tokens' in token && token.tokens) return this.parser.parseInline(token.tokens);
        const escaped = 'escaped' in token && token.escaped ? token.text : escapeText(token.text);
        return chipifyText(escaped, token.text);
      },
      code({ text, lang }) {
        // Fences nested in lists and quotes: plain blocks (top-level fences are separate blocks).
        return `<pre class="md-code-block md-code-nested" data-lang="${escapeHtml(lang ?? '')}"><code>${escapeHtml(text)}</code></pre>\n`;
      },
    },
  });
  return marked;
}

interface Footnote {
  id: string;
  text: string;
}

/** Splits prepared Markdown at blank lines outside fences; each chunk renders on its own. */
export function splitChunks(source: string): string[] {
  const chunks: string[] = [];
  let current = '';
  for (const piece of splitCode(source)) {
    if (piece.code && /^ {0,3}(```|~~~)/.test(piece.text)) {
      current += piece.text;
      // A fence at the margin closes its chunk, so text after it does not re-parse the code.
      if (/^(```|~~~)/.test(piece.text) && !/^\s*([-*+]|\d+[.)])\s/m.test(current.slice(0, current.length - piece.text.length))) {
        chunks.push(current);
        current = '';
      }
      continue;
    }
    const parts = piece.text.split(/(\n[ \t]*\n)/);
    for (let i = 0; i < parts.length; i += 1) {
      const part = parts[i] as string;
      if (i % 2 === 1) {
        // A blank line inside a list keeps the list together; elsewhere it ends the chunk.
        const next = parts[i + 1] ?? '';
        if (/^(?: {2,}|\t)/.test(next) || /^\s*([-*+]|\d+[.)])\s/.test(next) && /^\s*([-*+]|\d+[.)])\s/m.test(current)) {
          current += part;
        } else {
          current += '\n';
          if (current.trim()) chunks.push(current);
          current = '';
        }
      } else {
        current += part;
      }
    }
  }
  if (current.trim()) chunks.push(current);
  return chunks;
}

const REF_DEF = /^ {0,3}\[(?!\^)[^\]]+\]:\s+\S.*$/gm;
const FOOTNOTE_DEF = /^ {0,3}\[\^([^\]\s]+)\]:\s*(.*)$/gm;

function collectDefinitions(source: string): { body: string; refs: string[]; footnotes: Footnote[] } {
  const footnotes: Footnote[] = [];
  const refs: string[] = [];
  const body = splitCode(source)
    .map((piece) => {
      if (piece.code) return piece.text;
      return piece.text
        .replace(FOOTNOTE_DEF, (_w, id: string, text: string) => {
          footnotes.push({ id, text });
          return '';
        })
        .replace(REF_DEF, (def) => {
          refs.push(def.trim());
          return def;
        });
    })
    .join('');
  return { body, refs, footnotes };
}

class BlockCache {
  private entries = new Map<string, MarkdownBlock[]>();
  constructor(private readonly limit: number) {}
  get(key: string): MarkdownBlock[] | undefined {
    const hit = this.entries.get(key);
    if (hit) {
      this.entries.delete(key);
      this.entries.set(key, hit);
    }
    return hit;
  }
  set(key: string, value: MarkdownBlock[]): void {
    this.entries.set(key, value);
    while (this.entries.size > this.limit) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }
  clear(): void {
    this.entries.clear();
  }
}

const chunkCache = new BlockCache(2000);

export function clearMarkdownCache(): void {
  chunkCache.clear();
}

// Building a parser with its extensions costs more than parsing a paragraph, so one is kept for
// replies without citations (the common case) and one is made per reply otherwise.
let plainMarked: Marked | null = null;

function markedFor(ctx: RenderContext): Marked {
  if (ctx.citations.size > 0) return makeMarked(ctx);
  plainMarked ??= makeMarked(ctx);
  return plainMarked;
}

// The chunk's position is part of the key: block keys carry it, and a reply that repeats a
// paragraph word for word must not hand React two blocks with one key.
function renderChunk(chunk: string, refs: string, marked: () => Marked, ctxKey: string, chunkIndex: number): MarkdownBlock[] {
  const cacheKey = `${ctxKey}\u0000${chunkIndex}\u0000${refs}\u0000${chunk}`;
  const cached = chunkCache.get(cacheKey);
  if (cached) return cached;
  return renderChunkWith(marked(), chunk, refs, cacheKey, chunkIndex);
}

function renderChunkWith(marked: Marked, chunk: string, refs: string, cacheKey: string, chunkIndex: number): MarkdownBlock[] {
  const tokens = marked.lexer(refs ? `${chunk}\n\n${refs}\n` : chunk);
  const blocks: MarkdownBlock[] = [];
  let pending: Token[] = [];
  let n = 0;
  const key = () => `${chunkIndex}:${n++}`;
  const flush = () => {
    if (pending.length === 0) return;
    const list = Object.assign(pending, { links: tokens.links });
    const html = sanitizeHtml(marked.parser(list));
    if (html.trim()) blocks.push({ type: 'html', key: key(), html });
    pending = [];
  };
  for (const token of tokens) {
    if (token.type !== 'code') {
      pending.push(token);
      continue;
    }
    flush();
    const code = token as Tokens.Code;
    const info = (code.lang ?? '').trim();
    const lang = info.split(/\s+/)[0]?.toLowerCase() ?? '';
    if (lang === 'mermaid') blocks.push({ type: 'mermaid', key: key(), source: code.text });
    else if (MATH_LANGS.has(lang)) blocks.push({ type: 'math', key: key(), source: code.text });
    else {
      const reference = parseCodeReference(info);
      blocks.push({
        type: 'code',
        key: key(),
        code: code.text,
        lang: reference ? extensionOf(reference.path) || 'text' : lang,
        reference,
        artifactIndex: null,
        info,
        open: !fenceClosed(code.raw),
      });
    }
  }
  flush();
  chunkCache.set(cacheKey, blocks);
  return blocks;
}

export interface RenderOptions {
  streaming?: boolean;
  citations?: KnowledgeCitation[];
}

/** A stretch of the reply prepared and split on its own: it starts at a paragraph boundary. */
interface Segment {
  length: number;
  chunks: string[];
  refs: string[];
  footnotes: Footnote[];
  /** The blocks last drawn for this segment and what they depended on. */
  drawn: { refs: string; ctxKey: string; base: number; blocks: MarkdownBlock[] } | null;
}

function prepareSegment(source: string, citations: ReadonlySet<number>, streaming: boolean): Segment {
  let prepared: string;
  try {
    prepared = prepareMarkdown(source, { citations, streaming });
  } catch (error) {
    console.error('[tavro] markdown preparation failed', error);
    prepared = source.replace(/</g, '&lt;');
  }
  const { body, refs, footnotes } = collectDefinitions(prepared);
  return { length: source.length, chunks: splitChunks(body), refs, footnotes, drawn: null };
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^([-*+]|\d+[.)])\s/;

/**
 * The last offset after `from` where the text can be cut so that both sides prepare and split
 * exactly as the whole would: the start of a line that follows a blank line, outside any fence,
 * not indented (indented code, list continuations) and not a list item (a list keeps its
 * blank lines). `from` itself must be such an offset (or 0). Returns `from` when there is none.
 */
export function settledBoundary(text: string, from: number): number {
  let boundary = from;
  let fence: string | null = null;
  let previousBlank = false;
  let beforeBlankHadText = false;
  let lastHadText = false;
  let at = from;
  while (at < text.length) {
    const newline = text.indexOf('\n', at);
    // The line still being written is not judged yet: "1" may become "1. item".
    if (newline < 0) break;
    const end = newline;
    const line = text.slice(at, end);
    if (fence !== null) {
      const close = new RegExp(`^ {0,3}${fence[0] === '`' ? '`' : '~'}{${fence.length},}\\s*$`);
      if (close.test(line)) fence = null;
      previousBlank = false;
      lastHadText = true;
    } else {
      const blank = line.trim() === '';
      if (!blank && previousBlank && beforeBlankHadText && line[0] !== ' ' && line[0] !== '\t' && !LIST_ITEM.test(line) && at > from) {
        boundary = at;
      }
      const open = FENCE_OPEN.exec(line);
      if (open) fence = open[1] as string;
      if (blank) {
        beforeBlankHadText = !previousBlank && lastHadText && line === '';
        previousBlank = true;
      } else {
        previousBlank = false;
      }
      lastHadText = !blank;
    }
    at = newline + 1;
  }
  return boundary;
}

/**
 * Renders one reply as it grows. The text before the last paragraph boundary is prepared, split
 * and parsed once and kept; each call handles only what arrived after it, so a streaming reply
 * costs in proportion to its tail rather than its length. A text that does not extend the kept
 * part (an edit, another reply) starts over.
 */
export class MarkdownRenderer {
  private settledText = '';
  private segments: Segment[] = [];
  private citationKey = '';

  render(text: string, options: RenderOptions = {}): MarkdownBlock[] {
    const citations = new Map((options.citations ?? []).map((c) => [c.index, c]));
    const ctx: RenderContext = { citations };
    const ctxKey = [...citations.keys()].sort((a, b) => a - b).join(',');
    const citationSet = new Set(citations.keys());
    if (ctxKey !== this.citationKey || !text.startsWith(this.settledText)) {
      this.settledText = '';
      this.segments = [];
      this.citationKey = ctxKey;
    }
    const boundary = settledBoundary(text, this.settledText.length);
    if (boundary > this.settledText.length) {
      this.segments.push(prepareSegment(text.slice(this.settledText.length, boundary), citationSet, false));
      this.settledText = text.slice(0, boundary);
    }
    const tail = prepareSegment(text.slice(boundary), citationSet, !!options.streaming);
    const parts = [...this.segments, tail];

    const refs = parts.flatMap((part) => part.refs).join('\n');
    let marked: Marked | null = null;
    const parser = () => (marked ??= markedFor(ctx));
    const blocks: MarkdownBlock[] = [];
    let base = 0;
    for (const part of parts) {
      const drawn = part.drawn;
      if (drawn && drawn.refs === refs && drawn.ctxKey === ctxKey && drawn.base === base) {
        for (const block of drawn.blocks) blocks.push(block);
      } else {
        const own: MarkdownBlock[] = [];
        part.chunks.forEach((chunk, i) => own.push(...renderChunk(chunk, refs, parser, ctxKey, base + i)));
        part.drawn = { refs, ctxKey, base, blocks: own };
        for (const block of own) blocks.push(block);
      }
      base += part.chunks.length;
    }

    let artifact = 0;
    for (let i = 0; i < blocks.length; i += 1) {
      const b = blocks[i] as MarkdownBlock;
      // HTML and SVG fences are numbered in order so an artifact can be bound to each.
      if (b.type === 'code' && ARTIFACT_LANGS.has(b.lang)) {
        blocks[i] = numbered(b, artifact++);
      }
    }
    const footnotes = parts.flatMap((part) => part.footnotes);
    if (footnotes.length > 0) {
      const inline = parser();
      const items = footnotes
        .map((f) => `<li id="fn-${escapeHtml(f.id)}">${inline.parseInline(f.text) as string} <a href="#fnref-${escapeHtml(f.id)}" class="md-footnote-back">↩</a></li>`)
        .join('');
      blocks.push({ type: 'html', key: 'footnotes', html: sanitizeHtml(`<section class="md-footnotes"><hr class="md-hr"><ol>${items}</ol></section>`) });
    }
    return blocks;
  }
}

type CodeBlockEntry = Extract<MarkdownBlock, { type: 'code' }>;
const numberedBlocks = new WeakMap<CodeBlockEntry, CodeBlockEntry>();

/** The block with its artifact number, the same object each time so memoised views stay put. */
function numbered(block: CodeBlockEntry, index: number): CodeBlockEntry {
  const known = numberedBlocks.get(block);
  if (known && known.artifactIndex === index) return known;
  const next = { ...block, artifactIndex: index };
  numberedBlocks.set(block, next);
  return next;
}

/** The blocks of a reply, rendered in one go. Unchanged chunks come from the cache. */
export function renderMarkdownBlocks(text: string, options: RenderOptions = {}): MarkdownBlock[] {
  return new MarkdownRenderer().render(text, options);
}

export { isAbsoluteLocalPath };
