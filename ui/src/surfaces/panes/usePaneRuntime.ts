import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { HostClient } from '../../host/client';
import type { Locale } from '../../i18n';
import { createPaneRuntime, type PaneHub, type PaneRuntime } from '../../state/paneRuntime';
import type { RunLifecycleOptions } from '../../state/runLifecycle';
import type { AppStore } from '../../state/store';

export interface PaneRuntimeInput {
  client: HostClient | null;
  main: AppStore;
  hub: PaneHub;
  sessionId: string;
  locale(): Locale;
  notify(text: string): void;
  restoreDraft?: RunLifecycleOptions['restoreDraft'];
  onUnavailable?(reason: 'missing' | 'invalid-scope'): void;
  /** Whether the pane's transcript shows inline artifacts; yes unless told. */
  inlineArtifacts?: boolean;
}

/** The pane's own runtime, made for its session and client and disposed when either changes. */
export function usePaneRuntime(input: PaneRuntimeInput): PaneRuntime | null {
  const [pane, setPane] = useState<PaneRuntime | null>(null);
  const { client, main, hub, sessionId } = input;
  // The callbacks are read through the input at call time; they are not a reason to start over.
  const callbacks = useRef(input);
  useLayoutEffect(() => {
    callbacks.current = input;
  });
  useEffect(() => {
    if (!client) return;
    const made = createPaneRuntime({
      client,
      main,
      hub,
      sessionId,
      locale: () => callbacks.current.locale(),
      notify: (text) => callbacks.current.notify(text),
      onUnavailable: (reason) => callbacks.current.onUnavailable?.(reason),
      inlineArtifacts: () => callbacks.current.inlineArtifacts ?? true,
      ...(callbacks.current.restoreDraft ? { restoreDraft: callbacks.current.restoreDraft } : {}),
    });
    setPane(made);
    return () => {
      made.dispose();
      setPane(null);
    };
  }, [client, main, hub, sessionId]);
  return pane;
}
