// Which child the inline inspector shows (one at a time across every card of the transcript),
// and what it needs from the host: the client that loads transcripts and the answer to a child's
// permission request.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import type { HostClientPort } from '../../state/hostPort';

export interface InspectorSelection {
  childSessionId: string;
  /** The tool call whose card opened it: the inspector sits under that card. */
  anchor: string;
}

interface InspectorValue {
  client: HostClientPort | null;
  selected: InspectorSelection | null;
  toggle(selection: InspectorSelection): void;
  close(): void;
  decidePermission?(requestId: string, decision: 'allow' | 'deny', scope?: 'once' | 'session' | 'project'): void;
}

const InspectorContext = createContext<InspectorValue | null>(null);

export function useInspector(): InspectorValue | null {
  return useContext(InspectorContext);
}

export function InspectorProvider({ client, decidePermission, children }: { client: HostClientPort | null; decidePermission?: InspectorValue['decidePermission']; children: ReactNode }) {
  const [selected, setSelected] = useState<InspectorSelection | null>(null);
  const toggle = useCallback((next: InspectorSelection) => {
    setSelected((old) => (old?.anchor === next.anchor && old.childSessionId === next.childSessionId ? null : next));
  }, []);
  const close = useCallback(() => setSelected(null), []);
  const value = useMemo(() => ({ client, selected, toggle, close, decidePermission }), [client, selected, toggle, close, decidePermission]);
  return <InspectorContext.Provider value={value}>{children}</InspectorContext.Provider>;
}
