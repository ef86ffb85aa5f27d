import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useSurfaceText } from '../text';
import { CodeBlock } from './CodeBlock';
import { cachedDiagram, cachedDiagramHeight, rememberDiagramHeight, renderDiagram } from './diagram';
import { messageTexts } from './messages.i18n';
import { useThemeMode } from './useThemeMode';

type DiagramState = { status: 'loading' } | { status: 'ready'; svg: string } | { status: 'error'; message: string };

export function DiagramBlock({ source, streaming, blockId }: { source: string; streaming: boolean; blockId: string }) {
  if (streaming) return <CodeBlock code={source} lang="mermaid" streaming />;
  return <RenderedDiagram source={source} blockId={blockId} />;
}

function RenderedDiagram({ source, blockId }: { source: string; blockId: string }) {
  const t = useSurfaceText(messageTexts);
  const mode = useThemeMode();
  const cached = cachedDiagram(mode, source);
  const [state, setState] = useState<DiagramState>(cached ? { status: 'ready', svg: cached } : { status: 'loading' });
  const [renderedFor, setRenderedFor] = useState({ mode, source });
  const box = useRef<HTMLDivElement>(null);

  // A new source or theme starts over from the cache (or from loading).
  if (renderedFor.mode !== mode || renderedFor.source !== source) {
    setRenderedFor({ mode, source });
    setState(cached ? { status: 'ready', svg: cached } : { status: 'loading' });
  }

  useEffect(() => {
    if (state.status !== 'loading') return;
    let live = true;
    renderDiagram(mode, source, blockId).then(
      (svg) => live && setState({ status: 'ready', svg }),
      (error: unknown) => live && setState({ status: 'error', message: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      live = false;
    };
  }, [state.status, mode, source, blockId]);

  useLayoutEffect(() => {
    if (state.status === 'ready' && box.current) rememberDiagramHeight(mode, source, box.current.getBoundingClientRect().height);
  }, [state, mode, source]);

  if (state.status === 'error') {
    return (
      <div className="md-diagram md-diagram-error" role="alert">
        <strong>{t('diagram.failed')}</strong>
        <p className="md-diagram-error-message">{state.message}</p>
        <pre className="md-diagram-source">{source}</pre>
      </div>
    );
  }
  if (state.status === 'loading') {
    const height = cachedDiagramHeight(mode, source);
    return (
      <div className="md-diagram is-loading" style={height ? { minHeight: height } : undefined}>
        {t('diagram.rendering')}
      </div>
    );
  }
  return <div ref={box} className="md-diagram" data-diagram-ready="true" dangerouslySetInnerHTML={{ __html: state.svg }} />;
}
