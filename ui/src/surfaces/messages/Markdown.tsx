import './messages.css';
import { memo, useEffect, useMemo, useRef, type MouseEvent, type KeyboardEvent } from 'react';
import { RenderBoundary } from '../RenderBoundary';
import { fill, useSurfaceLocale } from '../text';
import { CodeBlock } from './CodeBlock';
import { DiagramBlock } from './DiagramBlock';
import { renderMarkdownBlocks, type MarkdownBlock } from './markdown/render';
import { typesetPlaceholders } from './math';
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
  projectPath?: string | null;
  citations?: KnowledgeCitation[];
  codeWrap?: boolean;
  onOpenDocument?(path: string): void;
  onOpenFile?(path: string): void;
  onOpenArtifactCanvas?(index: number): void;
}

export const Markdown = memo(function Markdown(props: MarkdownProps) {
  const { text, phase, showCaret = true, citations } = props;
  const streaming = phase === 'streaming';
  const blocks = useMemo(() => renderMarkdownBlocks(text, { streaming, citations }), [text, streaming, citations]);
  const open = props.onOpenDocument ?? props.onOpenFile;
  return (
    <div className={`tavro-markdown${streaming && showCaret ? ' has-stream-caret' : ''}`} data-phase={phase}>
      {blocks.map((block) => (
        <RenderBoundary key={block.key} surface="markdown" resetKey={blockResetKey(block)}>
          <Block block={block} streaming={streaming} codeWrap={props.codeWrap ?? false} onOpen={open} />
        </RenderBoundary>
      ))}
    </div>
  );
});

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

function Block({ block, streaming, codeWrap, onOpen }: { block: MarkdownBlock; streaming: boolean; codeWrap: boolean; onOpen?: (path: string) => void }) {
  switch (block.type) {
    case 'html':
      return <HtmlBlock html={block.html} onOpen={onOpen} />;
    case 'code':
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
