// The plan as a document, over the page: its Markdown, and the plan file shown in its folder.
import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import type { PlanRecord } from '../../state/types';
import { Markdown } from '../messages/Markdown';
import { useMessageDisplay } from '../messages/messageDisplay';
import { useSurfaceText } from '../text';
import { planDocument } from './planModel';
import { planTexts } from './plans.i18n';

export function PlanDocumentDialog({ plan, filePath, onClose }: { plan: PlanRecord; filePath: string | null; onClose(): void }) {
  const t = useSurfaceText(planTexts);
  const display = useMessageDisplay();
  const doc = planDocument(plan);
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => closeRef.current?.focus(), []);
  // Over the page, not inside the transcript's scrolled and transformed layers.
  return createPortal(
    <div className="tavro-overlay-scrim" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="tavro-plan-document"
        role="dialog"
        aria-modal="true"
        aria-label={doc.title}
        data-testid="plan-document"
        data-document-path={doc.path}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <div className="tavro-plan-document-body">
          <Markdown text={doc.content} phase="completed" showCaret={false} />
        </div>
        <div className="tavro-plan-document-actions">
          {filePath && display.onOpenDocument && (
            <button type="button" onClick={() => display.onOpenDocument?.(filePath)}>
              {t('doc.revealFile')}
            </button>
          )}
          <button type="button" ref={closeRef} onClick={onClose}>
            {t('doc.close')}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
