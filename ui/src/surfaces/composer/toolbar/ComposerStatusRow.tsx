// The row under the composer's buttons, shown only with a session open: its own chunk, fetched
// once the first screen (which has no session) is painted.
import type { HostClient } from '../../../host/client';
import { useAppSelector } from '../../../state/store';
import { BranchSwitcher } from './BranchSwitcher';
import { WithMantine, type Texts } from './ComposerToolbar';
import { ContextRing, readUsageReply, StatsLine } from './ContextRing';
import { useHostData } from './useHostData';
import type { ToolbarSelection } from './useToolbarSelection';

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const readGeneralWorkspace = (data: unknown): string | null => {
  const path = record(data).generalWorkspacePath;
  return typeof path === 'string' && path ? path : null;
};

export interface ComposerStatusRowProps {
  t: Texts;
  client: HostClient | null;
  sessionId: string | null;
  selection: ToolbarSelection;
  notify?(text: string): void;
}

/** Folder and branch, context ring and the stats line, under the composer's buttons. */
export function ComposerStatusRow({ t, client, sessionId, selection, notify }: ComposerStatusRowProps) {
  const projectPath = useAppSelector((s) => s.projectPath);
  const streaming = useAppSelector((s) => s.streaming);
  const sent = useAppSelector((s) => s.messages.length);
  const general = useHostData(client, projectPath ? null : { type: 'host/status' }, readGeneralWorkspace);
  const folder = projectPath ?? (general.status === 'ready' ? general.value : null);
  // Totals change when a run ends; reading them once per finished run is enough.
  const usage = useHostData(client, sessionId ? { type: 'usage/get-session', sessionId } : null, readUsageReply, streaming ? 'running' : sent, sessionId ?? undefined);
  if (!sessionId) return null;
  return (
    <WithMantine>
      <div className="tavro-composer-status" data-testid="composer-status">
        <BranchSwitcher t={t} client={client} folder={folder} refresh={streaming ? 'running' : sent} notify={notify} />
        <span className="tavro-composer-status-spacer" />
        <StatsLine t={t} usage={usage} />
        <ContextRing t={t} usage={usage} modelWindow={selection.model?.contextWindow} />
      </div>
    </WithMantine>
  );
}
