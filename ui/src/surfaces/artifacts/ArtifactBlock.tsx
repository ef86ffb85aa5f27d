import './artifacts.css';
import { useEffect, useMemo, useState } from 'react';
import { CodeBlock } from '../messages/CodeBlock';
import { sanitizeHtml, sanitizeSvg } from '../messages/markdown/sanitize';
import { useSurfaceText } from '../text';
import { useArtifactEnvironment } from './artifactContext';
import { ArtifactFrame } from './ArtifactFrame';
import { artifactTexts } from './artifacts.i18n';
import { firstAutomaticOpen, showOnCanvas } from './canvasStore';
import { classifyFence, type FenceDecision } from './fence';
import { artifactIntent } from './intent';
import { scopeSurfaces } from './settings';

export interface ArtifactBlockProps {
  code: string;
  lang: string;
  info: string;
  /** The fence has no closing line yet while its message streams. */
  streaming: boolean;
  messageId?: string;
  ordinal: number;
  wrap?: boolean;
}

/**
 * A fenced HTML or SVG block: drawn as an artifact (a sandboxed frame, inert markup, or a launcher
 * for the canvas) when the settings allow it, else as code — with a note when it was blocked.
 */
export function ArtifactBlock(props: ArtifactBlockProps) {
  const { code, lang, info, streaming, messageId, ordinal, wrap } = props;
  const env = useArtifactEnvironment();
  const t = useSurfaceText(artifactTexts);
  const surfaces = scopeSurfaces(env.settings, env.scope);
  const decision = useMemo<FenceDecision>(() => {
    try {
      return classifyFence({ info, source: code, messageId, ordinal, htmlUiMode: surfaces.htmlUiMode, streaming, settings: env.settings });
    } catch (error) {
      console.warn('[tavro] artifact fence analysis failed', error);
      return { kind: 'code' };
    }
  }, [info, code, messageId, ordinal, surfaces.htmlUiMode, streaming, env.settings]);
  const [showCode, setShowCode] = useState(env.codeFirst);
  const descriptor = decision.kind === 'artifact' ? decision.descriptor : null;
  const onCanvas = !!descriptor && surfaces.canvas && (descriptor.surface === 'canvas' || !surfaces.inline);
  const { showCanvas } = env;

  // A canvas artifact opens the canvas by itself the first time it appears; later only its launcher does.
  useEffect(() => {
    if (!descriptor || !onCanvas) return;
    if (firstAutomaticOpen(descriptor.id)) {
      showOnCanvas({ descriptor, streaming, incomplete: false });
      showCanvas?.();
    } else {
      showOnCanvas({ descriptor, streaming, incomplete: false });
    }
  }, [descriptor, onCanvas, streaming, showCanvas]);

  const codeView = <CodeBlock code={code} lang={lang} streaming={streaming} artifactIndex={ordinal} wrap={wrap} />;
  if (decision.kind === 'code') return codeView;
  if (decision.kind === 'blocked') {
    return (
      <div className="tavro-artifact is-blocked" data-artifact-state={decision.reason}>
        {codeView}
        <p className="tavro-artifact-note" data-testid="artifact-blocked">
          {t('blocked', { reason: t(`blocked.${decision.reason}`) })}
        </p>
      </div>
    );
  }
  const d = decision.descriptor;
  if (onCanvas) {
    return (
      <div className="tavro-artifact is-canvas-launcher" data-artifact-state="canvas">
        {codeView}
        <button
          type="button"
          className="tavro-artifact-launcher"
          data-testid="artifact-open-canvas"
          onClick={() => {
            showOnCanvas({ descriptor: d, streaming, incomplete: false });
            showCanvas?.();
          }}
        >
          {t('openCanvas')} · {d.title}
        </button>
      </div>
    );
  }
  if (!surfaces.inline) return codeView;
  const intent = artifactIntent(d, streaming);
  return (
    <div className="tavro-artifact" data-artifact-state="live" data-artifact-type={d.type} data-artifact-renderer={intent.renderer}>
      <div className="tavro-artifact-header">
        <span className="tavro-artifact-title">{d.title}</span>
        <span className="tavro-artifact-actions">
          <button type="button" className="tavro-artifact-link" onClick={() => setShowCode(!showCode)}>
            {showCode ? t(d.type === 'svg' ? 'previewSvg' : 'preview') : t('code')}
          </button>
          {surfaces.canvas && (
            <button
              type="button"
              className="tavro-artifact-link"
              onClick={() => {
                showOnCanvas({ descriptor: d, streaming, incomplete: false });
                showCanvas?.();
              }}
            >
              {t('openCanvas')}
            </button>
          )}
        </span>
      </div>
      {showCode ? (
        codeView
      ) : intent.renderer === 'static' ? (
        <StaticArtifact type={d.type} source={d.source} />
      ) : (
        <ArtifactFrame descriptor={d} streaming={streaming} placement="inline" layout={intent.layout} />
      )}
    </div>
  );
}

/** Inert markup (no script, style, form or frame), sanitised and drawn directly in the transcript. */
function StaticArtifact({ type, source }: { type: 'html' | 'svg'; source: string }) {
  const html = useMemo(() => (type === 'svg' ? sanitizeSvg(source) : sanitizeHtml(source)), [type, source]);
  return <div className="tavro-artifact-static" data-testid="artifact-static" dangerouslySetInnerHTML={{ __html: html }} />;
}
