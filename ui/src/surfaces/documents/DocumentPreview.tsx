import './documents.css';
import { Menu } from '@mantine/core';
import '../../styles/mantinePopups.css';
import { ArrowLeft, FileText, MoreHorizontal } from 'lucide-react';
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { HostClient } from '../../host/client';
import { isInShell } from '../../host/shell';
import { readMediaAsset } from '../../host/vocabulary/mediaRead';
import { latestDocumentRequest, subscribeDocumentRequests, type PostedDocumentRequest } from '../../state/documentRequests';
import { useAppSelector, type AppStore } from '../../state/store';
import { RenderBoundary } from '../RenderBoundary';
import { imageSaveName } from '../contextActions/imageMenu';
import { CodeBlock } from '../messages/CodeBlock';
import { Markdown } from '../messages/Markdown';
import type { ChatMessageLike } from '../messages/types';
import { fill, useSurfaceLocale, useSurfaceText } from '../text';
import { documentTexts, formatBytes, unavailableKeys } from './documents.i18n';
import { loadDocument, type PreviewState } from './loadDocument';
import { DocumentSelection } from './DocumentSelection';
import { MediaView } from './MediaView';
import { useSaveActions } from './saveActions';

export interface DocumentPreviewProps {
  store: AppStore;
  client: HostClient | null;
  /** Returns to the conversation (closes or leaves the panel). */
  onBack?(): void;
}

const MARKDOWN_EXTENSIONS = new Set(['md', 'markdown', 'mdx', 'txt', 'text', '']);

/** The folder a general session works in: its relative paths are read there. */
async function generalWorkspacePath(client: HostClient): Promise<string | null> {
  const reply = await client.request({ type: 'host/status' });
  const data = reply.data as { generalWorkspacePath?: unknown } | undefined;
  return reply.success && typeof data?.generalWorkspacePath === 'string' && data.generalWorkspacePath ? data.generalWorkspacePath : null;
}

function useLatestRequest(): PostedDocumentRequest | null {
  return useSyncExternalStore(subscribeDocumentRequests, latestDocumentRequest, () => null);
}

/** The read-only preview of the last opened path: its content, where it came from, and its actions. */
export function DocumentPreview({ store, client, onBack }: DocumentPreviewProps) {
  const t = useSurfaceText(documentTexts);
  const locale = useSurfaceLocale();
  const request = useLatestRequest();
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  const sessionId = useAppSelector((s) => s.activeSessionId, Object.is, store);
  const [state, setState] = useState<PreviewState | null>(null);
  const current = useRef(0);
  const save = useSaveActions();
  const bodyRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!request || !client) return;
    const id = ++current.current;
    const apply = (next: PreviewState) => {
      if (current.current === id) setState(next);
    };
    apply({ status: 'loading', title: request.title ?? request.path, displayRef: request.path });
    const s = store.getState();
    const load = async (): Promise<PreviewState> => {
      const reader = {
        request: (command: { type: string; [field: string]: unknown }) => client.request(command),
        supports: (type: string) => client.supportsCommand(type),
        projectPath: s.projectPath ?? (s.activeSessionId ? await generalWorkspacePath(client) : null),
        sessionId: s.activeSessionId,
        remote: client.getTransport() === 'remote',
        messages: s.messages as unknown as readonly ChatMessageLike[],
        readMedia: (session: string, assetId: string) => readMediaAsset(client, client, session, assetId),
      };
      return loadDocument(request, reader, apply);
    };
    load().then(apply, () => apply({ status: 'unavailable', title: request.path, displayRef: request.path, reason: 'other' }));
    // A new request (serial) starts over; the project and session it was opened in stay.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request?.serial, client]);

  if (!state) {
    return (
      <div className="tavro-doc-preview is-empty" data-testid="doc-preview">
        <p className="tavro-tab-pending-body">{t('noRequest')}</p>
      </div>
    );
  }
  const ext = /\.([A-Za-z0-9]+)$/.exec(state.displayRef)?.[1]?.toLowerCase() ?? '';
  const localPath = state.status === 'ready' ? state.localPath : undefined;
  const relativePath = state.status === 'ready' ? state.relativePath : undefined;
  const copy = (text: string) => void navigator.clipboard?.writeText(text).catch((error: unknown) => console.warn('[tavro] copy failed', error));
  return (
    <div className="tavro-doc-preview" data-testid="doc-preview" data-status={state.status} data-provenance={state.status === 'ready' ? state.provenance : undefined}>
      <header className="tavro-doc-header">
        <div className="tavro-doc-title-row">
          <FileText size={16} aria-hidden />
          <h3 className="tavro-doc-title">{state.title}</h3>
          <span className="tavro-doc-actions">
            {onBack && (
              // An icon, so a narrow panel keeps room for the title; its name is the full text.
              <button type="button" className="tavro-doc-button" onClick={onBack} aria-label={t('back')} title={t('back')} data-testid="doc-back">
                <ArrowLeft size={16} aria-hidden />
              </button>
            )}
            <Menu position="bottom-end" withinPortal>
              <Menu.Target>
                <button type="button" className="tavro-doc-button" aria-label={t('more')} title={t('more')} data-testid="doc-more">
                  <MoreHorizontal size={16} aria-hidden />
                </button>
              </Menu.Target>
              <Menu.Dropdown>
                {state.status === 'ready' && !state.media && <Menu.Item onClick={() => copy(state.content)}>{t('copyAll')}</Menu.Item>}
                <Menu.Item onClick={() => copy(localPath ?? state.displayRef)}>{t('copyPath')}</Menu.Item>
                {relativePath && <Menu.Item onClick={() => copy(relativePath)}>{t('copyRelative')}</Menu.Item>}
                {localPath && isInShell() && <Menu.Item onClick={() => void save.reveal(localPath)}>{t('reveal')}</Menu.Item>}
                {localPath && <Menu.Item onClick={() => void save.saveFile(localPath)}>{t('saveAs')}</Menu.Item>}
                {!localPath && state.status === 'ready' && state.media?.dataUrl && (
                  // Session media without a file here is saved from the bytes the viewer shows.
                  <Menu.Item onClick={() => void save.saveUrl(state.media?.dataUrl ?? '', (state.media?.mimeType ?? '').startsWith('image/') ? imageSaveName(state.title, state.media?.mimeType ?? '') : state.title)}>{t('saveAs')}</Menu.Item>
                )}
                {state.status === 'ready' && !state.media && (
                  <Menu.Item onClick={() => void save.saveText(`${state.title}.md`, 'text/markdown', state.content)}>{t('export')}</Menu.Item>
                )}
              </Menu.Dropdown>
            </Menu>
          </span>
        </div>
        <div className="tavro-doc-chips">
          <span className="tavro-doc-chip" title={state.displayRef}>
            {state.displayRef}
          </span>
          {state.status === 'ready' && (
            <span className="tavro-doc-chip is-provenance" data-testid="doc-provenance">
              {t(`provenance.${state.provenance}`)}
            </span>
          )}
          {state.status === 'ready' && <span className="tavro-doc-chip">{t('readOnly')}</span>}
          {state.status === 'ready' && state.skillId && <span className="tavro-doc-chip">{state.skillId}</span>}
          {state.status === 'loading' && <span className="tavro-doc-chip">{t('loading')}</span>}
        </div>
        {state.status === 'ready' && state.warning && (
          <p className="tavro-doc-warning" data-testid="doc-warning">
            {t(state.warning)}
          </p>
        )}
      </header>
      <div className="tavro-doc-body" ref={bodyRef}>
        {state.status === 'loading' && <p className="tavro-tab-pending-body">{t('loadingPreview')}</p>}
        {state.status === 'unavailable' && <UnavailableView state={state} locale={locale} />}
        {state.status === 'ready' &&
          (state.media ? (
            <MediaView media={state.media} title={state.title} />
          ) : (
            <RenderBoundary surface="document" resetKey={`${state.displayRef}:${state.content.length}`}>
              {state.content.trim() === '' ? (
                <Markdown text={`# ${state.title}\n\n${t('emptyDocument')}`} phase="completed" showCaret={false} />
              ) : MARKDOWN_EXTENSIONS.has(ext) ? (
                <Markdown text={state.content} phase="completed" showCaret={false} projectPath={projectPath} />
              ) : (
                <CodeBlock code={state.content} lang={ext} expandedByDefault />
              )}
            </RenderBoundary>
          ))}
        {state.status === 'ready' && !state.media && (
          <DocumentSelection
            key={`${request?.serial ?? 0}:${state.displayRef}`}
            containerRef={bodyRef}
            projectPath={projectPath}
            relativePath={relativePath}
            canSendPreset={Boolean(sessionId && client)}
          />
        )}
      </div>
      <span hidden data-session-id={sessionId ?? ''} />
    </div>
  );
}

function UnavailableView({ state, locale }: { state: Extract<PreviewState, { status: 'unavailable' }>; locale: ReturnType<typeof useSurfaceLocale> }) {
  const keys = unavailableKeys(state.reason);
  let detail = fill(documentTexts[keys.detail], locale);
  if (state.reason === 'too-large') {
    detail =
      state.byteSize !== undefined && state.maxBytes !== undefined
        ? fill(documentTexts['detail.too-large'], locale, { size: formatBytes(state.byteSize), limit: formatBytes(state.maxBytes) })
        : fill(documentTexts['detail.too-large.plain'], locale);
  } else if (state.reason === 'binary') {
    detail = state.fileType ? fill(documentTexts['detail.binary'], locale, { type: state.fileType }) : fill(documentTexts['detail.binary.plain'], locale);
  }
  const suggestion = state.hostSuggestion ?? (state.suggestion ? fill(documentTexts[state.suggestion], locale) : null);
  return (
    <div className="tavro-doc-unavailable" data-testid="doc-unavailable" data-reason={state.reason}>
      <p className="tavro-doc-unavailable-title">{fill(documentTexts[keys.title], locale)}</p>
      <p>{detail}</p>
      {suggestion && <p className="tavro-doc-suggestion">{suggestion}</p>}
    </div>
  );
}
