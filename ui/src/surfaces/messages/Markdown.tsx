import './messages.css';
import { memo, useEffect, useMemo, useRef, useState, type MouseEvent, type KeyboardEvent } from 'react';
import { RenderBoundary } from '../RenderBoundary';
import { fill, useSurfaceLocale } from '../text';
import { ArtifactBlock } from '../artifacts/ArtifactBlock';
import { CodeBlock } from './CodeBlock';
import { DiagramBlock } from './DiagramBlock';
import { MarkdownRenderer, type MarkdownBlock } from './markdown/render';
import { typesetPlaceholders } from './math';
import { warmUpMarkdown } from './markdown/warmUp';
import { messageTexts } from './messages.i18n';
import type { KnowledgeCitation } from './types';

export type MarkdownPhase = 'streaming' | 'completed';

/** What the artifact preview needs to bind HTML and SVG fences (drawn by the artifact surface). */
export interface ArtifactOptions {
  inline?: boolean;
  canvas?: boolean;
  theme?: 'light' | 'dark';
  maxBytes?: number;
  blockExternalScripts?: boolean;
  blockExternalResources?: boolean;
  originSessionId?: string;
  originMessageId?: string;
}

export interface MarkdownProps {
  text: string;
  phase: MarkdownPhase;
  showCaret?: boolean;
  artifactOptions?: ArtifactOptions;
  /** The message this text belongs to: its artifacts are named after it. */
  messageId?: string;
  projectPath?: string | null;
  citations?: KnowledgeCitation[];
  codeWrap?: boolean;
  onOpenDocument?(path: string): void;
  onOpenFile?(path: string): void;
  onOpenArtifactCanvas?(index: number): void;
}

warmUpMarkdown();

/** Blocks per section: sections are the unit React skips and the browser may leave unpainted. */
export const SECTION_BLOCKS = 16;

export const Markdown = memo(function Markdown(props: MarkdownProps) {
  const { text, phase, showCaret = true, citations } = props;
  const streaming = phase === 'streaming';
  // One renderer per shown reply keeps the parsed prefix between deltas.
  const [renderer] = useState(() => new MarkdownRenderer());
  const blocks = useMemo(() => renderer.render(text, { streaming, citations }), [renderer, text, streaming, citations]);
  const sections = useMemo(() => sectionsOf(blocks), [blocks]);
  const open = props.onOpenDocument ?? props.onOpenFile;
  const codeWrap = props.codeWrap ?? false;
  const messageId = props.messageId ?? props.artifactOptions?.originMessageId;
  return (
    <div className={`tavro-markdown${streaming && showCaret ? ' has-stream-caret' : ''}`} data-phase={phase}>
      {sections.map((section, i) => (
        <BlockSection
          key={i}
          blocks={section}
          // Only a long reply's earlier sections may skip rendering off screen; the last one
          // keeps growing and holds the caret.
          deferred={sections.length > 1 && i < sections.length - 1}
          streaming={streaming}
          codeWrap={codeWrap}
          onOpen={open}
          messageId={messageId}
        />
      ))}
    </div>
  );
});

/**
 * Cuts the blocks into fixed runs. Settled runs come back as equal arrays of the same block
 * objects, which lets their section skip re-rendering while the tail grows.
 */
export function sectionsOf(blocks: MarkdownBlock[]): MarkdownBlock[][] {
  const out: MarkdownBlock[][] = [];
  for (let i = 0; i < blocks.length; i += SECTION_BLOCKS) out.push(blocks.slice(i, i + SECTION_BLOCKS));
  return out;
}

/** A height guess for a section not yet laid out; once laid out the browser remembers the real one. */
export function estimateSectionHeight(blocks: MarkdownBlock[]): number {
  let height = 0;
  for (const block of blocks) {
    if (block.type === 'code' || block.type === 'mermaid') height += 56 + 20 * Math.min(block.type === 'code' ? block.code.split('\n').length : 12, 40);
    else if (block.type === 'math') height += 60;
    else height += 12 + 24 * Math.max(1, Math.ceil(block.html.replace(/<[^>]*>/g, '').length / 90));
  }
  return Math.round(height);
}

interface SectionProps {
  blocks: MarkdownBlock[];
  deferred: boolean;
  streaming: boolean;
  codeWrap: boolean;
  onOpen?: (path: string) => void;
  messageId?: string;
}

const BlockSection = memo(
  function BlockSection({ blocks, deferred, streaming, codeWrap, onOpen, messageId }: SectionProps) {
    const style = deferred ? { contentVisibility: 'auto' as const, containIntrinsicSize: `auto ${estimateSectionHeight(blocks)}px` } : undefined;
    return (
      <div className={`md-section${deferred ? ' is-deferred' : ''}`} style={style}>
        {blocks.map((block) => (
          <RenderBoundary key={block.key} surface="markdown" resetKey={blockResetKey(block)}>
            <Block block={block} streaming={streaming} codeWrap={codeWrap} onOpen={onOpen} messageId={messageId} />
          </RenderBoundary>
        ))}
      </div>
    );
  },
  (a, b) =>
    a.deferred === b.deferred &&
    a.streaming === b.streaming &&
    a.codeWrap === b.codeWrap &&
    a.onOpen === b.onOpen &&
    a.messageId === b.messageId &&
    a.blocks.length === b.blocks.length &&
    a.blocks.every((block, i) => block === b.blocks[i]),
);

function blockResetKey(block: MarkdownBlock): string {
  switch (block.type) {
    case 'html':
      return `${block.key}:${block.html.length}`;
    case 'code':
      return `${block.key}:${block.code.length}`;
    default:
      return `${block.key}:${block.source.length}`;
  }
}

function Block(props: { block: MarkdownBlock; streaming: boolean; codeWrap: boolean; onOpen?: (path: string) => void; messageId?: string }) {
  const { block, streaming, codeWrap, onOpen, messageId } = props;
  switch (block.type) {
    case 'html':
      return <HtmlBlock html={block.html} onOpen={onOpen} />;
    case 'code':
      if (block.artifactIndex !== null) {
        return (
          <ArtifactBlock
            code={block.code}
            lang={block.lang}
            info={block.info ?? block.lang}
            streaming={streaming && block.open === true}
            messageId={messageId}
            ordinal={block.artifactIndex}
            wrap={codeWrap}
          />
        );
      }
      return (
        <CodeBlock code={block.code} lang={block.lang} streaming={streaming} reference={block.reference} artifactIndex={block.artifactIndex} wrap={codeWrap} />
      );
    case 'math':
      return <HtmlBlock html={`<div class="md-math md-math-display" data-math="${escapeAttr(block.source)}"></div>`} onOpen={onOpen} />;
    case 'mermaid':
      return <DiagramBlock source={block.source} streaming={streaming} blockId={block.key} />;
  }
}

function escapeAttr(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

const HtmlBlock = memo(function HtmlBlock({ html, onOpen }: { html: string; onOpen?: (path: string) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const locale = useSurfaceLocale();
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (el.querySelector('.md-math[data-math]')) void typesetPlaceholders(el);
    for (const c of Array.from(el.querySelectorAll<HTMLElement>('.md-citation'))) {
      c.setAttribute(
        'aria-label',
        fill(messageTexts['citation.label'], locale, {
          n: c.dataset.citation ?? '',
          base: c.dataset.citationBase ?? '',
          title: c.dataset.citationTitle ?? '',
        }),
      );
    }
  }, [html, locale]);
  const activate = (target: EventTarget | null) => {
    const chip = (target as HTMLElement | null)?.closest?.('.md-doc-chip') as HTMLElement | null;
    const path = chip?.dataset.docPath;
    if (!path) return false;
    onOpen?.(path);
    return true;
  };
  const onClick = (e: MouseEvent) => {
    if (activate(e.target)) e.preventDefault();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if ((e.key === 'Enter' || e.key === ' ') && activate(e.target)) e.preventDefault();
  };
  // The HTML was sanitised when the block was built.
  return <div ref={ref} className="md-block" onClick={onClick} onKeyDown={onKeyDown} dangerouslySetInnerHTML={{ __html: html }} />;
});
