import { Badge, Button, Group, Text, Tooltip } from '@mantine/core';
import { useCallback, useEffect, useReducer, useRef, useState, useSyncExternalStore } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import type { Locale } from '../i18n';
import type { HostClient } from '../host/client';
import { HostClientHolder } from '../host/clientHolder';
import { createHostClient } from '../host/factory';
import { failureText } from '../host/failureText';
import { newIdempotencyKey } from '../host/principal';
import { startHost } from '../host/startup';
import { hostShortStatus, hostStatusTooltip } from '../host/statusText';
import { ConversationColumn } from '../surfaces/conversation/ConversationColumn';
import { restoreComposerDraft } from '../surfaces/composer/Composer';
import { createStateRuntime, type StateRuntime } from '../state/runtime';
import { Workspace as SurfaceWorkspace } from '../surfaces/workspace/Workspace';
import type { DisplayPreferences } from '../surfaces/workspace/preferences';
import {
  initialWorkspaceState,
  sessionEntryOf,
  transcriptMessageOf,
  workspaceReducer,
  type SessionEntry,
  type TranscriptMessage,
} from './workspaceState';

interface Props {
  locale: Locale;
  onLocaleChange(locale: Locale): void;
}

function listOf(value: unknown, key: string): unknown[] {
  const data = typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[key] : undefined;
  return Array.isArray(data) ? data : [];
}

/** The first workspace: host status and log, the general sessions, one transcript and a composer. */
export function Workspace({ locale, onLocaleChange }: Props) {
  const { t } = useI18n();
  const [state, dispatch] = useReducer(workspaceReducer, initialWorkspaceState);
  const [holder] = useState(() => new HostClientHolder());
  const client: HostClient | null = useSyncExternalStore(holder.subscribe, holder.snapshot);
  const [runtime, setRuntime] = useState<StateRuntime | null>(null);
  const [displayPrefs, setDisplayPrefs] = useState<DisplayPreferences | null>(null);
  const localeRef = useRef(locale);
  useEffect(() => {
    localeRef.current = locale;
  }, [locale]);

  useEffect(() => {
    const next = createHostClient();
    holder.install(next);
    // The conversation surfaces read the shared store; this page's own reducer still keeps the sidebar.
    const stateRuntime = createStateRuntime({
      client: next,
      locale: () => localeRef.current,
      restoreDraft: (sessionId, turn) => restoreComposerDraft(sessionId, turn),
      notify: (text) => dispatch({ type: 'error/set', error: text }),
    });
    setRuntime(stateRuntime);
    const startup = startHost(
      next,
      {
        dispatch: (action) => {
          stateRuntime.store.dispatch(action as never);
          if (action.type === 'host/status') {
            dispatch({ type: 'host/status', ready: action.ready === true, mock: action.mock === true, mode: next.getMode() });
          }
        },
        keepStatus: () => {},
        keepConfig: () => {},
        showGlobalError: (text) => dispatch({ type: 'error/set', error: text }),
      },
      (push) => {
        dispatch({ type: 'push', push });
        stateRuntime.pushRouter(push);
      },
    );
    return () => {
      startup.dispose();
      stateRuntime.dispose();
      setRuntime(null);
      holder.install(null);
    };
  }, [holder]);

  const reportFailure = useCallback((response: { command: string; error?: string; problem?: { code: string } }) => {
    const text = failureText(response, localeRef.current);
    if (text) dispatch({ type: 'error/set', error: text });
  }, []);

  useEffect(() => {
    if (!client || !state.hostReady) return;
    let cancelled = false;
    void client
      .request({ type: 'session/list', scope: { kind: 'general' }, includeArchived: false, order: 'recent', maxItems: 2000 })
      .then((response) => {
        if (cancelled) return;
        if (!response.success) {
          reportFailure(response);
          return;
        }
        const sessions = listOf(response.data, 'sessions')
          .map(sessionEntryOf)
          .filter((entry): entry is SessionEntry => entry !== null);
        dispatch({ type: 'sessions/set', sessions });
      });
    return () => {
      cancelled = true;
    };
  }, [client, state.hostReady, reportFailure]);

  const createSession = async () => {
    if (!client) return;
    const response = await client.request(
      { type: 'session/create', input: { scope: { kind: 'general' } } },
      { idempotencyKey: newIdempotencyKey() },
    );
    if (!response.success) return reportFailure(response);
    const data = (response.data ?? {}) as Record<string, unknown>;
    const entry = sessionEntryOf(data.session) ?? sessionEntryOf({ id: data.sessionId, name: data.name });
    if (entry) {
      dispatch({ type: 'session/add', session: entry });
      void runtime?.navigator.openSession(entry.id);
    }
  };

  const openSession = async (sessionId: string) => {
    if (!client) return;
    dispatch({ type: 'session/open', sessionId, messages: [] });
    void runtime?.navigator.openSession(sessionId);
    const response = await client.request({ type: 'session/resume', sessionId });
    if (!response.success) return reportFailure(response);
    const data = (response.data ?? {}) as Record<string, unknown>;
    const raw = listOf(data, 'messages').length > 0 ? listOf(data, 'messages') : listOf(data.transcriptPage, 'messages');
    const messages = raw.map(transcriptMessageOf).filter((m): m is TranscriptMessage => m !== null);
    dispatch({ type: 'session/open', sessionId, messages });
  };

  const transport = client?.getTransport() ?? null;
  const statusLabel = state.hostReady ? hostShortStatus(state.mode, state.hostMock, locale) : t('host.connecting');

  const composerRef = useRef<HTMLTextAreaElement>(null);

  return (
    <SurfaceWorkspace
      locale={locale}
      onLocaleChange={onLocaleChange}
      sessions={state.sessions}
      activeSessionId={state.activeSessionId}
      onOpenSession={(id) => void openSession(id)}
      onNewSession={() => void createSession()}
      onFocusComposer={() => composerRef.current?.focus()}
      runBusy={state.activeRunId !== null}
      onPreferences={setDisplayPrefs}
      titleExtras={
        <Tooltip label={hostStatusTooltip({ mode: state.mode, mock: state.hostMock, ready: state.hostReady, transport }, locale)}>
          <Badge
            data-testid="host-status"
            data-ready={state.hostReady ? 'true' : 'false'}
            data-transport={transport ?? ''}
            color={state.hostReady ? 'green' : 'gray'}
            variant="light"
          >
            {statusLabel}
          </Badge>
        </Tooltip>
      }
      renderRightTab={(kind) =>
        kind === 'tasks' ? (
          <div className="tavro-host-log" data-testid="host-log">
            <Text size="sm" c="dimmed" mb={4}>
              {t('app.hostLog')}
            </Text>
            {state.log.length === 0 && <Text size="xs">{t('app.hostLog.empty')}</Text>}
            {state.log.map((entry) => (
              <div key={entry.id} data-level={entry.level} className="tavro-host-log-entry">
                [{entry.level}] {entry.message}
              </div>
            ))}
          </div>
        ) : null
      }
      stage={
        <main className="tavro-conversation">
          {state.globalError && (
            <Group data-testid="global-error" p="xs" bg="red.0" justify="space-between">
              <Text size="sm" c="red.8">
                {state.globalError}
              </Text>
              <Button size="compact-xs" variant="subtle" onClick={() => dispatch({ type: 'error/set', error: null })}>
                {t('app.error.dismiss')}
              </Button>
            </Group>
          )}
          {runtime && (
            <ConversationColumn
              runtime={runtime}
              client={client}
              density={displayPrefs?.toolCallDensity}
              showThinking={displayPrefs?.verboseAgentChat ?? true}
              workDetailsExpanded={displayPrefs?.workDetailsExpanded}
              agentLocatorAnimation={displayPrefs?.agentLocatorAnimation}
              composerRef={composerRef}
              notify={(text) => dispatch({ type: 'error/set', error: text })}
            />
          )}
        </main>
      }
    />
  );
}
