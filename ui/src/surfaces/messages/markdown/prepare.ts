// Rewrites a reply's Markdown before parsing: local links, citation numbers and stray angle
// brackets. Fenced code and inline code spans are left exactly as written.
import { fileNameOf, localLinkTarget } from './localPaths';

export const CITATION_HREF_PREFIX = '#tavro-cite-';

export interface PrepareOptions {
  /** Numbers the message can cite; other bracketed numbers stay literal. */
  citations?: ReadonlySet<number>;
  streaming?: boolean;
}

interface Piece {
  code: boolean;
  text: string;
}

/** Splits text into prose and code (fenced blocks and inline spans). An open fence runs to the end. */
export function splitCode(text: string): Piece[] {
  const pieces: Piece[] = [];
  const lines = text.split(/(?<=\n)/);
  let prose = '';
  let fence: string | null = null;
  let code = '';
  for (const line of lines) {
    if (fence === null) {
      const open = /^ {0,3}(`{3,}|~{3,})/.exec(line);
      if (open) {
        fence = open[1] as string;
        if (prose) pieces.push(...splitInline(prose));
        prose = '';
        code = line;
      } else {
        prose += line;
      }
    } else {
      code += line;
      const close = new RegExp(`^ {0,3}${fence[0] === '`' ? '`' : '~'}{${fence.length},}\\s*$`);
      if (close.test(line.replace(/\n$/, ''))) {
        pieces.push({ code: true, text: code });
        code = '';
        fence = null;
      }
    }
  }
  if (fence !== null) pieces.push({ code: true, text: code });
  if (prose) pieces.push(...splitInline(prose));
  return pieces;
}

// A blank line ends a paragraph, and a code span never reaches past its paragraph: an unmatched
// backtick stays literal instead of swallowing the rest of the reply (and the text after a blank
// line is prepared the same way whether it arrived in one piece or streamed in later).
const PARAGRAPH_BREAK = /\n[ \t]*\n/g;

function splitInline(text: string): Piece[] {
  const pieces: Piece[] = [];
  let last = 0;
  let from = 0;
  const span = /(`+)([\s\S]*?[^`])\1(?!`)/g;
  const breaks = [...text.matchAll(PARAGRAPH_BREAK)].map((m) => [m.index, m.index + m[0].length] as const);
  breaks.push([text.length, text.length]);
  for (const [end, next] of breaks) {
    const paragraph = text.slice(from, end);
    for (const m of paragraph.matchAll(span)) {
      const start = from + m.index;
      if (start > 0 && text[start - 1] === '\\') continue;
      if (start > last) pieces.push({ code: false, text: text.slice(last, start) });
      pieces.push({ code: true, text: m[0] });
      last = start + m[0].length;
    }
    from = next;
  }
  if (last < text.length) pieces.push({ code: false, text: text.slice(last) });
  return pieces;
}

const LINK = /(!?)\[([^\]\n]*)\]\(\s*(<[^>\n]*>|[^\s)]+)(\s+"[^"\n]*")?\s*\)/g;

function rewriteLocalLinks(text: string): string {
  return text.replace(LINK, (whole, bang: string, label: string, target: string) => {
    if (bang) return whole;
    const local = localLinkTarget(target);
    if (!local) return whole;
    if (local.kind === 'relative') return `\`${local.path.replace(/`/g, '')}\``;
    const shown = label.trim() || fileNameOf(local.path);
    return `[${shown}](<${local.path.replace(/[<>]/g, '')}>)`;
  });
}

const CITATION = /\[(\d{1,3}(?:\s*,\s*\d{1,3})*)\]/g;

function rewriteCitations(text: string, citations: ReadonlySet<number>): string {
  if (citations.size === 0) return text;
  return text.replace(CITATION, (whole, list: string, offset: number, all: string) => {
    const before = offset > 0 ? all[offset - 1] : '';
    const after = all[offset + whole.length] ?? '';
    if (before === ']' || before === '!' || before === '\\' || after === '(' || after === ':') return whole;
    const numbers = list.split(',').map((n) => Number(n.trim()));
    if (!numbers.every((n) => citations.has(n))) return whole;
    return numbers.map((n) => `[${n}](${CITATION_HREF_PREFIX}${n})`).join('');
  });
}

// Raw HTML never renders: "<" before a tag-like character becomes an entity.
function escapeStrayAngles(text: string): string {
  return text.replace(/<(?=[/!?A-Za-z])/g, (lt, offset: number, all: string) => {
    // Autolinks such as <https://…> and the <path> link targets written above stay.
    const rest = all.slice(offset);
    if (/^<(?:https?:\/\/|mailto:)[^\s<>]*>/i.test(rest)) return lt;
    if (offset >= 2 && all.slice(offset - 2, offset) === '](') return lt;
    return '&lt;';
  });
}

export function prepareMarkdown(text: string, options: PrepareOptions = {}): string {
  const source = options.streaming ? text.replace(/\n+$/, '') : text;
  const citations = options.citations ?? new Set<number>();
  return splitCode(source)
    .map((piece) => {
      if (piece.code) return piece.text;
      let out = rewriteLocalLinks(piece.text);
      out = rewriteCitations(out, citations);
      return escapeStrayAngles(out);
    })
    .join('');
}
