import { useCallback, useEffect, useRef } from 'react';
import type { HostClient } from '../../host/client';
import type { AppStore } from '../../state/store';
import type { ContextTarget } from '../contextActions/targets';
import { useSurfaceLocale } from '../text';
import { fill } from '../text';
import { sideChatBindings as defaultBindings, type SideChatBindings } from './sideChatBindings';
import { sideChatTexts } from './sideChat.i18n';

export interface SideChatActionsInput {
  client: HostClient | null;
  store: AppStore;
  /** Shows the right panel's side chat tab. */
  openTab(): void;
  notifyError(text: string): void;
  bindings?: SideChatBindings;
}

/** Opening a side chat from a context action, and letting one go when its tab closes. */
export function useSideChatActions(input: SideChatActionsInput) {
  const locale = useSurfaceLocale();
  const latest = useRef({ ...input, locale });
  useEffect(() => {
    latest.current = { ...input, locale };
  });
  const openFrom = useCallback(async (target: ContextTarget) => {
    const { client, store, bindings = defaultBindings } = latest.current;
    const activeSessionId = store.getState().activeSessionId;
    if (!client) return;
    // The side chat's code comes with its first use, not with the page.
    const flow = await import('./sideChatFlow');
    const from = flow.sideChatInputFor(target, activeSessionId);
    if (!from) return;
    const result = await flow.openSideChatWith(client, bindings, from);
    if (!result.ok) {
      latest.current.notifyError(fill(sideChatTexts['sideChat.openFailed'], latest.current.locale, { error: result.error }));
      return;
    }
    latest.current.openTab();
  }, []);
  const onTabClosed = useCallback(async (tabId: string) => {
    const { client, bindings = defaultBindings } = latest.current;
    if (!client || !(tabId === 'sideChat' || tabId.startsWith('sideChat-'))) return;
    const { closeSideChatTab } = await import('./sideChatFlow');
    for (const error of await closeSideChatTab(client, bindings, tabId)) {
      latest.current.notifyError(fill(sideChatTexts['sideChat.archiveFailed'], latest.current.locale, { error }));
    }
  }, []);
  return { openFrom: (target: ContextTarget) => void openFrom(target), onTabClosed: (tabId: string) => void onTabClosed(tabId) };
}
