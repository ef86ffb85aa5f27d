import { Loader } from '@mantine/core';
import '../../styles/mantineDialogs.css';
import { useCallback, useEffect, useState } from 'react';
import type { HostClient } from '../../host/client';
import type { PaneHub } from '../../state/paneRuntime';
import type { RunLifecycleOptions } from '../../state/runLifecycle';
import { useAppSelector, type AppStore } from '../../state/store';
import { composerShelf } from '../contextActions/composerShelf';
import type { ContextRef } from '../contextActions/references';
import { PaneConversation, type PaneConversationProps } from '../panes/PaneConversation';
import { useSurfaceText } from '../text';
import { sideChatBindings as defaultBindings, type SideChatBindings, type SideChatRequest } from './sideChatBindings';
import { appendAnswer, latestAnswer, resolveSideChat } from './sideChatFlow';
import { sideChatTexts } from './sideChat.i18n';
import './sideChat.css';

export interface SideChatPanelProps {
  tabId: string;
  client: HostClient | null;
  main: AppStore;
  hub: PaneHub;
  restoreDraft?: RunLifecycleOptions['restoreDraft'];
  display?: PaneConversationProps['display'];
  notify?(text: string): void;
  bindings?: SideChatBindings;
  /** The side chat session now on screen in this tab, or null when none is. */
  onShown?(sessionId: string | null): void;
}

type Resolution = { status: 'resolving' } | { status: 'ready'; sessionId: string } | { status: 'failed'; error: string };

/** A right-panel tab with a short conversation that branches off the active session. */
export function SideChatPanel(props: SideChatPanelProps) {
  const t = useSurfaceText(sideChatTexts);
  const bindings = props.bindings ?? defaultBindings;
  const { client, tabId } = props;
  const source = useAppSelector((s) => s.activeSessionId, Object.is, props.main);
  const [attempt, setAttempt] = useState(0);
  const [resolution, setResolution] = useState<{ key: string; value: Resolution } | null>(null);
  const [seed, setSeed] = useState<{ refs: readonly ContextRef[]; token: number } | null>(null);
  const key = `${source ?? ''}\u0000${tabId}\u0000${attempt}`;

  // A request posted by a context action: its references go to the composer, its session to this tab.
  const takeRequest = useCallback(
    (request: SideChatRequest | null) => {
      if (!request) return;
      setSeed((old) => ({ refs: request.refs, token: (old?.token ?? 0) + 1 }));
      if (request.sideChatSessionId && source) {
        bindings.bind(source, tabId, request.sideChatSessionId);
        setResolution({ key, value: { status: 'ready', sessionId: request.sideChatSessionId } });
      }
    },
    [bindings, source, tabId, key],
  );
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a request that waited for this panel to mount
    takeRequest(bindings.take());
    return bindings.onRequest(() => takeRequest(bindings.take()));
  }, [bindings, takeRequest]);

  useEffect(() => {
    if (!client || !source) return;
    let live = true;
    void resolveSideChat(client, bindings, source, tabId).then((result) => {
      if (!live) return;
      setResolution((old) => (old?.key === key && old.value.status === 'ready' ? old : { key, value: result.ok ? { status: 'ready', sessionId: result.sideChatSessionId } : { status: 'failed', error: result.error } }));
    });
    return () => {
      live = false;
    };
  }, [client, bindings, source, tabId, key]);

  const insertLatest = async (sessionId: string) => {
    if (!client) return;
    const response = await client.request({ type: 'session/messages', sessionId });
    const answer = response.success ? latestAnswer((response.data as { messages?: unknown } | undefined)?.messages) : null;
    const shelf = composerShelf();
    if (!answer || !shelf) {
      props.notify?.(response.success ? t('sideChat.noAnswer') : (response.error ?? ''));
      return;
    }
    shelf.editText((text) => appendAnswer(text, answer));
    shelf.focus();
  };

  const shownId = source && resolution?.key === key && resolution.value.status === 'ready' ? resolution.value.sessionId : null;
  const { onShown } = props;
  useEffect(() => {
    if (!shownId || !onShown) return;
    onShown(shownId);
    return () => onShown(null);
  }, [shownId, onShown]);

  if (!source) return <p className="tavro-side-chat-state" data-testid="side-chat-empty">{t('sideChat.noSession')}</p>;
  const state: Resolution = resolution?.key === key ? resolution.value : { status: 'resolving' };
  if (state.status === 'resolving')
    return (
      <div className="tavro-side-chat-state" data-testid="side-chat-preparing">
        <Loader size="sm" />
        {t('sideChat.preparing')}
      </div>
    );
  if (state.status === 'failed')
    return (
      <div className="tavro-side-chat-state is-error" role="alert" data-testid="side-chat-failed">
        <span>{t('sideChat.failed') + state.error}</span>
        <button type="button" onClick={() => setAttempt((n) => n + 1)}>
          {t('sideChat.retry')}
        </button>
      </div>
    );
  return (
    <div className="tavro-side-chat" data-testid="side-chat" data-session-id={state.sessionId}>
      <div className="tavro-side-chat-toolbar">
        <button type="button" data-testid="side-chat-insert" onClick={() => void insertLatest(state.sessionId)}>
          {t('sideChat.insert')}
        </button>
      </div>
      <PaneConversation client={client} main={props.main} hub={props.hub} sessionId={state.sessionId} restoreDraft={props.restoreDraft} display={props.display} seedRefs={seed} inlineArtifacts={false} />
    </div>
  );
}
