// What a frame may show of an artifact fence the model is still writing: a cleaned, well-formed
// prefix that never runs script and never shows classed markup before its stylesheet arrived.

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
const CONTAINERS = new Set(['section', 'article', 'main', 'table', 'thead', 'tbody', 'tr', 'ul', 'ol', 'form', 'svg', 'canvas', 'div']);
const HIDDEN = new Set([
  'style', 'script', 'template', 'noscript', 'head', 'title', 'desc', 'metadata', 'defs', 'clippath', 'mask', 'pattern', 'symbol', 'marker',
  'lineargradient', 'radialgradient', 'filter',
]);
const VISIBLE_ELEMENTS = new Set([
  'img', 'canvas', 'video', 'input', 'textarea', 'select', 'button', 'hr', 'progress', 'meter', 'path', 'rect', 'circle', 'ellipse', 'line',
  'polyline', 'polygon', 'image', 'use',
]);

/** Removes what must not run or load while streaming, and puts finished styles first. */
export function cleanStreamingSource(source: string): string {
  let s = source
    .replace(/<script\b[\s\S]*?<\/script\s*>/gi, '')
    .replace(/<(script|style)\b(?![\s\S]*<\/\1\s*>)[\s\S]*$/i, '')
    .replace(/<(iframe|frame|object)\b[\s\S]*?(?:<\/\1\s*>|$)/gi, '')
    .replace(/<embed\b[^>]*(?:>|$)/gi, '')
    .replace(/\son[a-z]+\s*=\s*(?:"[^"]*"?|'[^']*'?|[^\s>]*)/gi, '')
    .replace(/(\s(?:href|src)\s*=\s*)(["']?)\s*javascript:[^"'\s>]*\2/gi, '$1$2#$2');
  if (!/<!doctype|<(?:html|head|body)\b/i.test(s)) {
    const styles = s.match(/<style\b[\s\S]*?<\/style\s*>/gi) ?? [];
    if (styles.length) s = styles.join('') + s.replace(/<style\b[\s\S]*?<\/style\s*>/gi, '');
  }
  return s;
}

interface Tag {
  start: number;
  end: number;
  name: string;
  closing: boolean;
  selfClosing: boolean;
  raw: string;
}

/** The complete tags of the text, comments and doctypes skipped; a tag ends at ">" outside quotes. */
export function scanTags(s: string): Tag[] {
  const tags: Tag[] = [];
  let i = 0;
  while (i < s.length) {
    const lt = s.indexOf('<', i);
    if (lt < 0) break;
    if (s.startsWith('<!--', lt)) {
      const close = s.indexOf('-->', lt + 4);
      if (close < 0) break;
      i = close + 3;
      continue;
    }
    if (s[lt + 1] === '!' || s[lt + 1] === '?') {
      const close = s.indexOf('>', lt);
      if (close < 0) break;
      i = close + 1;
      continue;
    }
    const m = /^<(\/?)([A-Za-z][\w:-]*)/.exec(s.slice(lt, lt + 64));
    if (!m) {
      i = lt + 1;
      continue;
    }
    let quote: string | null = null;
    let end = -1;
    for (let j = lt + m[0].length; j < s.length; j += 1) {
      const c = s[j];
      if (quote) {
        if (c === quote) quote = null;
      } else if (c === '"' || c === "'") quote = c;
      else if (c === '>') {
        end = j + 1;
        break;
      }
    }
    if (end < 0) break;
    const raw = s.slice(lt, end);
    const name = (m[2] as string).toLowerCase();
    tags.push({ start: lt, end, name, closing: m[1] === '/', selfClosing: m[1] !== '/' && (VOID.has(name) || /\/\s*>$/.test(raw)), raw });
    i = end;
  }
  return tags;
}

function hasCompleteStyle(s: string): boolean {
  return /<style\b[\s\S]*?<\/style\s*>/i.test(s);
}

/** Where classed content starts before its stylesheet: the first tag with a class and no style. */
function unstyledClassCut(s: string): number {
  for (const tag of scanTags(s)) {
    if (tag.closing) continue;
    const cls = /\sclass\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(tag.raw);
    if (cls && (cls[1] ?? cls[2] ?? cls[3] ?? '').trim() !== '' && !/\sstyle\s*=/i.test(tag.raw)) return tag.start;
  }
  return s.length;
}

function hasVisibleContent(s: string): boolean {
  const stack: string[] = [];
  let last = 0;
  const textVisible = (text: string) => stack.every((n) => !HIDDEN.has(n)) && text.replace(/&nbsp;/g, ' ').trim() !== '';
  for (const tag of scanTags(s)) {
    if (textVisible(s.slice(last, tag.start))) return true;
    last = tag.end;
    if (tag.closing) {
      const at = stack.lastIndexOf(tag.name);
      if (at >= 0) stack.length = at;
    } else {
      if (VISIBLE_ELEMENTS.has(tag.name) && stack.every((n) => !HIDDEN.has(n))) return true;
      if (!tag.selfClosing) stack.push(tag.name);
    }
  }
  return textVisible(s.slice(last).split('<')[0] ?? '');
}

/** Closes a prefix: cut after its last complete tag (and the text up to the next "<"), open elements closed. */
export function closePrefix(s: string): { html: string; hasContainer: boolean } {
  const tags = scanTags(s);
  if (tags.length === 0) return { html: '', hasContainer: false };
  const lastTag = tags[tags.length - 1] as Tag;
  let tail = s.slice(lastTag.end);
  const lt = tail.indexOf('<');
  if (lt >= 0) tail = tail.slice(0, lt);
  tail = tail.replace(/&[#\w]*$/, '');
  const stack: string[] = [];
  let hasContainer = false;
  for (const tag of tags) {
    if (tag.closing) {
      const at = stack.lastIndexOf(tag.name);
      if (at >= 0) stack.length = at;
    } else {
      if (CONTAINERS.has(tag.name)) hasContainer = true;
      if (!tag.selfClosing) stack.push(tag.name);
    }
  }
  const closing = stack
    .reverse()
    .map((n) => `</${n}>`)
    .join('');
  return { html: s.slice(0, lastTag.end) + tail + closing, hasContainer };
}

/** The preview of a partial fence, or "" while nothing worth showing has arrived. */
export function streamingPreview(partial: string): string {
  let s = cleanStreamingSource(partial);
  if (!hasCompleteStyle(s)) s = s.slice(0, unstyledClassCut(s));
  const { html, hasContainer } = closePrefix(s);
  if (!hasContainer || !hasVisibleContent(s)) return '';
  return html;
}

/**
 * A large first update split into up to 8 growing previews, cut after closing tags, so the frame
 * fills in steps rather than all at once.
 */
export function rampPrefixes(source: string): string[] {
  const cleaned = cleanStreamingSource(source);
  const cuts: number[] = [];
  let seenContainer = false;
  for (const tag of scanTags(cleaned)) {
    if (!tag.closing && CONTAINERS.has(tag.name)) seenContainer = true;
    if ((tag.closing || tag.selfClosing) && tag.name !== 'style' && tag.name !== 'script' && seenContainer) cuts.push(tag.end);
  }
  cuts.push(cleaned.length);
  const n = cuts.length;
  const r = Math.min(8, n);
  const out: string[] = [];
  for (let c = 0; c < r; c += 1) {
    const at = cuts[r === 1 ? n - 1 : Math.round((c * (n - 1)) / (r - 1))] as number;
    const preview = streamingPreview(cleaned.slice(0, at));
    if (preview && out[out.length - 1] !== preview) out.push(preview);
  }
  const whole = streamingPreview(source);
  if (whole && out[out.length - 1] !== whole) out.push(whole);
  return out;
}

/** "{n} B" under 1,024 bytes, else "{x.x} KB". */
export function receivedSize(bytes: number): string {
  return bytes < 1024 ? `${bytes} B` : `${(bytes / 1024).toFixed(1)} KB`;
}
