import { useCallback, useState } from 'react';
import type { HostClient } from '../../host/client';
import type { PaneHub } from '../../state/paneRuntime';
import type { RunLifecycleOptions } from '../../state/runLifecycle';
import { useAppSelector, type AppStore } from '../../state/store';
import { ConversationColumn, type ConversationColumnProps } from '../conversation/ConversationColumn';
import { fill, useSurfaceLocale, useSurfaceText } from '../text';
import { paneTexts } from './panes.i18n';
import { usePaneRuntime } from './usePaneRuntime';
import './panes.css';

export interface PaneConversationProps {
  client: HostClient | null;
  /** The main store: the pane starts from its workspace and follows its host readiness. */
  main: AppStore;
  hub: PaneHub;
  sessionId: string;
  restoreDraft?: RunLifecycleOptions['restoreDraft'];
  /** Display preferences of the stage, as the primary column gets them. */
  display?: Pick<ConversationColumnProps, 'density' | 'showThinking' | 'codeWrap' | 'workDetailsExpanded' | 'agentLocatorAnimation' | 'artifactCodeFirst'>;
  seedRefs?: ConversationColumnProps['seedRefs'];
  inlineArtifacts?: boolean;
  onOpenSurface?: ConversationColumnProps['onOpenSurface'];
  /** The session is gone: the pane shows nothing any more. */
  onSessionMissing?(): void;
}

/** One session in a pane of its own: transcript, run status and a composer, over the pane's own store. */
export function PaneConversation(props: PaneConversationProps) {
  const t = useSurfaceText(paneTexts);
  const locale = useSurfaceLocale();
  const [notice, setNotice] = useState<string | null>(null);
  const notify = useCallback((text: string) => setNotice(text || null), []);
  const { onSessionMissing } = props;
  const onUnavailable = useCallback(
    (reason: 'missing' | 'invalid-scope') => {
      if (reason === 'missing') onSessionMissing?.();
      else setNotice(fill(paneTexts['pane.invalidScope'], locale));
    },
    [onSessionMissing, locale],
  );
  const pane = usePaneRuntime({ client: props.client, main: props.main, hub: props.hub, sessionId: props.sessionId, locale: () => locale, notify, restoreDraft: props.restoreDraft, onUnavailable, inlineArtifacts: props.inlineArtifacts ?? true });
  if (!pane) return <div className="tavro-pane-conversation" data-testid="pane-conversation" />;
  return <PaneBody {...props} store={pane.store} runtime={pane.runtime} notice={notice} onDismiss={() => setNotice(null)} notify={notify} waitingText={t('pane.waitingHost')} dismissText={t('pane.dismiss')} />;
}

interface PaneBodyProps extends PaneConversationProps {
  store: AppStore;
  runtime: ConversationColumnProps['runtime'];
  notice: string | null;
  onDismiss(): void;
  notify(text: string): void;
  waitingText: string;
  dismissText: string;
}

function PaneBody(props: PaneBodyProps) {
  const { store } = props;
  const hostReady = useAppSelector((s) => s.hostReady, Object.is, store);
  const storeError = useAppSelector((s) => s.error, Object.is, store);
  const error = storeError ?? props.notice;
  return (
    <div className="tavro-pane-conversation" data-testid="pane-conversation" data-session-id={props.sessionId}>
      {!hostReady && <p className="tavro-pane-line">{props.waitingText}</p>}
      {error && (
        <div className="tavro-pane-line is-error" role="alert" data-testid="pane-error">
          <span>{error}</span>
          <button
            type="button"
            onClick={() => {
              if (storeError) store.dispatch({ type: 'error/clear' });
              props.onDismiss();
            }}
          >
            {props.dismissText}
          </button>
        </div>
      )}
      <ConversationColumn
        runtime={props.runtime}
        client={props.client}
        {...props.display}
        notify={props.notify}
        onOpenSurface={props.onOpenSurface}
        secondary
        seedRefs={props.seedRefs}
        inlineArtifacts={props.inlineArtifacts}
      />
    </div>
  );
}
