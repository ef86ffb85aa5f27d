// Which fenced blocks of a reply become artifacts, and what each one is: the descriptor the frame,
// the canvas and the document builder work from. Pure; the table tests pin every rule.
import { utf8ByteLength } from '../../utf8';
import type { ArtifactSettings } from './settings';

export type ArtifactType = 'html' | 'svg';
export type ArtifactSurface = 'inline' | 'canvas';

export interface ArtifactDescriptor {
  id: string;
  type: ArtifactType;
  title: string;
  source: string;
  declaration: 'explicit' | 'native';
  documentKind: 'document' | 'fragment';
  surface: ArtifactSurface;
}

export type BlockReason = 'blocked-empty' | 'blocked-too-large' | 'blocked-external-resource';

export type FenceDecision =
  | { kind: 'code' }
  | { kind: 'blocked'; reason: BlockReason; descriptor: ArtifactDescriptor }
  | { kind: 'artifact'; descriptor: ArtifactDescriptor };

export const STREAM_TOKEN = 'tavro-stream-artifact';

const EXPLICIT_KINDS = new Set(['artifact-html', 'artifact_html', 'ui-html', 'ui_html', 'html-artifact']);
const NATIVE_HTML = new Set(['html', 'htm']);

export interface FenceInfo {
  kind: string;
  attributes: Record<string, string>;
  streaming: boolean;
}

/** The fence's kind (first word, lower-cased), its key=value attributes and the streaming mark. */
export function parseFenceInfo(info: string): FenceInfo {
  const trimmed = info.trim();
  const kind = (trimmed.split(/\s+/)[0] ?? '').toLowerCase();
  const rest = trimmed.slice(kind.length);
  const attributes: Record<string, string> = {};
  const re = /([A-Za-z_][\w-]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|(\S+))/g;
  for (let m = re.exec(rest); m; m = re.exec(rest)) {
    const name = (m[1] as string).toLowerCase().replace(/_/g, '-');
    attributes[name] = m[2] ?? m[3] ?? m[4] ?? '';
  }
  const streaming = rest.split(/\s+/).includes(STREAM_TOKEN);
  return { kind, attributes, streaming };
}

/** Whether a fence kind can ever be an artifact (explicit HTML kinds, html, htm, svg). */
export function isArtifactCandidateKind(kind: string): boolean {
  const k = kind.toLowerCase();
  return EXPLICIT_KINDS.has(k) || NATIVE_HTML.has(k) || k === 'svg';
}

/** A base-36 rolling hash (×31) of the text, for ids of fences outside a stored message. */
export function rollingHash(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return h.toString(36);
}

const DOCUMENT_START = /^\s*(?:<!--[\s\S]*?-->\s*)*(?:<!doctype\s+html|<html[\s>])/i;

const PLACEHOLDER = /^(?:enter your code here|todo|tbd|placeholder|\/\/\s*todo\b.*|<!--\s*(?:todo|placeholder|visible content here)\b[\s\S]*-->)$/i;

/** An empty source, or one that only says it will be filled in later. */
export function isPlaceholderSource(source: string): boolean {
  const t = source.trim();
  return t === '' || PLACEHOLDER.test(t);
}

// A native html fence is an artifact only when it is a page or a piece of layout, not a tag or two
// shown as an example.
const LAYOUT_ELEMENT = /<(?:body|div|section|main|article|header|footer|nav|table|form|ul|ol|svg|canvas|button|style|h[1-6])\b[^>]*>/i;
const CLOSING_TAG = /<\/[a-z][\w-]*\s*>/i;

export function isCompleteHtmlSnippet(source: string): boolean {
  if (DOCUMENT_START.test(source)) return true;
  return LAYOUT_ELEMENT.test(source) && CLOSING_TAG.test(source);
}

export function isSvgSource(source: string): boolean {
  return /<svg[\s>]/i.test(source) && /<\/svg\s*>/i.test(source);
}

/** Embed paths of a public video service and a public map service, allowed as nested frames. */
export const ALLOWED_FRAME_PREFIXES = [
  'https://www.youtube.com/embed/',
  'https://www.youtube-nocookie.com/embed/',
  'https://www.google.com/maps/embed',
  'https://maps.google.com/maps?',
];

const EXTERNAL_URL = /^\s*(?:https?:)?\/\//i;

function attr(tag: string, name: string): string | null {
  const m = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, 'i').exec(tag);
  return m ? (m[1] ?? m[2] ?? m[3] ?? '') : null;
}

export interface ExternalReferences {
  scripts: number;
  resources: number;
}

/** Counts references to other origins: script sources apart, everything else as resources. */
export function externalReferences(source: string): ExternalReferences {
  const found = { scripts: 0, resources: 0 };
  const tags = source.match(/<[a-z][\w:-]*\b[^>]*>/gi) ?? [];
  for (const tag of tags) {
    const name = (/^<([\w:-]+)/.exec(tag)?.[1] ?? '').toLowerCase();
    const external = (value: string | null) => value !== null && EXTERNAL_URL.test(value);
    if (name === 'script') {
      if (external(attr(tag, 'src'))) found.scripts += 1;
    } else if (name === 'link') {
      if (external(attr(tag, 'href'))) found.resources += 1;
    } else if (name === 'img') {
      if (attr(tag, 'data-tavro-media') === null && (external(attr(tag, 'src')) || external(attr(tag, 'srcset')))) found.resources += 1;
    } else if (name === 'image' || name === 'use') {
      if (external(attr(tag, 'href')) || external(attr(tag, 'xlink:href'))) found.resources += 1;
    } else if (name === 'iframe' || name === 'frame') {
      const src = attr(tag, 'src');
      if (external(src) && !ALLOWED_FRAME_PREFIXES.some((prefix) => (src as string).trim().startsWith(prefix))) found.resources += 1;
    } else if (name === 'object') {
      if (external(attr(tag, 'data'))) found.resources += 1;
    } else if (name === 'audio' || name === 'video' || name === 'source' || name === 'embed') {
      if (external(attr(tag, 'src'))) found.resources += 1;
    }
  }
  return found;
}

export interface FenceInput {
  info: string;
  source: string;
  /** "{messageId}-artifact-{ordinal}" when the message is known. */
  messageId?: string;
  ordinal: number;
  htmlUiMode: boolean;
  streaming?: boolean;
  settings: Pick<ArtifactSettings, 'maxBytes' | 'blockExternalScripts' | 'blockExternalResources'>;
}

function defaultTitle(type: ArtifactType): string {
  return type === 'svg' ? 'SVG' : 'HTML UI';
}

/** Decides what a fenced block becomes: code, a blocked artifact (code with a note) or an artifact. */
export function classifyFence(input: FenceInput): FenceDecision {
  const info = parseFenceInfo(input.info);
  const streaming = input.streaming === true || info.streaming;
  const { source } = input;
  let type: ArtifactType;
  let declaration: ArtifactDescriptor['declaration'];
  if (EXPLICIT_KINDS.has(info.kind)) {
    type = 'html';
    declaration = 'explicit';
  } else if (NATIVE_HTML.has(info.kind) && input.htmlUiMode && (streaming || isCompleteHtmlSnippet(source) || isPlaceholderSource(source))) {
    type = 'html';
    declaration = 'native';
  } else if (info.kind === 'svg' && input.htmlUiMode && (streaming || isSvgSource(source))) {
    type = 'svg';
    declaration = 'native';
  } else {
    return { kind: 'code' };
  }
  const a = info.attributes;
  const title = (a.title ?? a['artifact-title'] ?? a.name ?? a['artifact-name'] ?? '').trim() || defaultTitle(type);
  const id = input.messageId ? `${input.messageId}-artifact-${input.ordinal}` : `artifact-${input.ordinal}-${rollingHash(input.info + source)}`;
  const descriptor: ArtifactDescriptor = {
    id,
    type,
    title,
    source,
    declaration,
    documentKind: DOCUMENT_START.test(source) ? 'document' : 'fragment',
    surface: a.surface?.toLowerCase() === 'canvas' ? 'canvas' : 'inline',
  };
  if (!streaming && isPlaceholderSource(source)) return { kind: 'blocked', reason: 'blocked-empty', descriptor };
  if (utf8ByteLength(source) > input.settings.maxBytes) return { kind: 'blocked', reason: 'blocked-too-large', descriptor };
  const external = externalReferences(source);
  const { blockExternalResources, blockExternalScripts } = input.settings;
  if ((blockExternalResources && external.scripts + external.resources > 0) || (blockExternalScripts && external.scripts > 0)) {
    return { kind: 'blocked', reason: 'blocked-external-resource', descriptor };
  }
  return { kind: 'artifact', descriptor };
}
