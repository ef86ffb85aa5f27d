// The sessions the page shows besides the active one, for its live subscriptions: the sessions
// of the conversation panes, then the side chats bound to right-panel tabs. The subscription
// set keeps the active session first and cuts the rest at its limit, so side chats go first
// when the window shows more than it can follow.
import { currentPaneSessions, subscribePaneSessions, type PaneSessionSource } from '../state/liveSubscriptions';
import type { SideChatBindings } from '../surfaces/sideChat/sideChatBindings';

export function shownSessionSource(bindings: Pick<SideChatBindings, 'boundIds' | 'subscribe'>, panes: PaneSessionSource = { current: currentPaneSessions, subscribe: subscribePaneSessions }): PaneSessionSource {
  return {
    current: () => [...panes.current(), ...bindings.boundIds()],
    subscribe(listener) {
      const notify = () => listener([...panes.current(), ...bindings.boundIds()]);
      const stopPanes = panes.subscribe(notify);
      const stopBindings = bindings.subscribe(notify);
      return () => {
        stopPanes();
        stopBindings();
      };
    },
  };
}
