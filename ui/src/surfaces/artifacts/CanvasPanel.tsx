import './artifacts.css';
import { useState } from 'react';
import { useSurfaceText } from '../text';
import { ArtifactFrame } from './ArtifactFrame';
import { artifactTexts } from './artifacts.i18n';
import { useCanvasEntry } from './canvasStore';

export interface CanvasPanelProps {
  /** Puts a text the artifact proposes into the composer; without it proposals are ignored. */
  onInsertText?(text: string): void;
  /** Saves the artifact's source (through the page's save-as). */
  onDownload?(fileName: string, mimeType: string, text: string): void;
}

/** The canvas: the current canvas artifact full-size, its download and the composer proposals. */
export function CanvasPanel({ onInsertText, onDownload }: CanvasPanelProps) {
  const t = useSurfaceText(artifactTexts);
  const entry = useCanvasEntry();
  const [proposal, setProposal] = useState<{ text: string; label?: string } | null>(null);
  if (!entry) {
    return (
      <div className="tavro-canvas is-empty" data-testid="canvas-panel">
        <p className="tavro-tab-pending-body">{t('canvas.empty')}</p>
      </div>
    );
  }
  const d = entry.descriptor;
  const svg = d.type === 'svg';
  return (
    <div className="tavro-canvas" data-testid="canvas-panel" data-artifact-id={d.id}>
      <div className="tavro-artifact-header">
        <span className="tavro-artifact-title">{d.title}</span>
        <button
          type="button"
          className="tavro-artifact-link"
          onClick={() => onDownload?.(`${d.title.replace(/[\\/:*?"<>|]+/g, '_') || 'artifact'}.${svg ? 'svg' : 'html'}`, svg ? 'image/svg+xml' : 'text/html', d.source)}
        >
          {t(svg ? 'canvas.downloadSvg' : 'canvas.downloadHtml')}
        </button>
      </div>
      {(entry.incomplete || entry.streaming) && <p className="tavro-artifact-hint">{t('canvas.incomplete')}</p>}
      <div className="tavro-canvas-stage">
        <ArtifactFrame key={d.id} descriptor={d} streaming={entry.streaming} placement="canvas" layout="canvas" onProposeText={onInsertText ? (text, label) => setProposal({ text, label }) : undefined} />
      </div>
      {proposal && (
        <div className="tavro-canvas-proposal" data-testid="canvas-proposal">
          <strong>{proposal.label ?? t('canvas.proposal')}</strong>
          <p>{proposal.text}</p>
          <button type="button" onClick={() => { onInsertText?.(proposal.text); setProposal(null); }}>
            {t('canvas.insert')}
          </button>{' '}
          <button type="button" onClick={() => setProposal(null)}>
            {t('canvas.dismiss')}
          </button>
        </div>
      )}
    </div>
  );
}
