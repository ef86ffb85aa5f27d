// Whether sending an image needs the text-only model warning: the selected model's image support
// (from the host's configured models) and the user's vision delegation settings.
import { useMemo } from 'react';
import type { HostClient } from '../../host/client';
import { useAppSelector } from '../../state/store';
import { modelAcceptsImages, visionSettingsOf, type VisionGate } from './submitFlow';

const UNKNOWN_SETTINGS = { delegationEnabled: false, warnTextOnly: true };

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** The host's own record of a configured model ("models/configured"), capability fields included. */
export function configuredModelRecord(configured: unknown, ref: { providerId: string; modelId: string } | null | undefined): Record<string, unknown> | null {
  if (!ref) return null;
  const providers = record(configured)?.providers;
  for (const entry of Array.isArray(providers) ? providers : []) {
    const provider = record(entry);
    if (!provider || (provider.id ?? provider.providerId) !== ref.providerId) continue;
    for (const model of Array.isArray(provider.models) ? provider.models : []) {
      const found = record(model);
      if (found && (found.id ?? found.modelId) === ref.modelId) return found;
    }
  }
  return null;
}

/**
 * The vision gate of the composer for the model the toolbar selected (by default the session's own
 * model). A model whose image support the host does not state is never warned about.
 */
export function useVisionGate(client: HostClient | null, selected?: { providerId: string; modelId: string } | null): VisionGate {
  const sessionModel = useAppSelector((s) => (s.activeSessionId ? s.sessionEntitiesById[s.activeSessionId]?.model : undefined));
  // Settings and models are the store's, re-read whenever the host says they changed.
  const hostConfig = useAppSelector((s) => s.hostConfig);
  const configured = useAppSelector((s) => s.configuredModels?.data ?? null);
  const settings = useMemo(() => (client && hostConfig ? visionSettingsOf(hostConfig) : UNKNOWN_SETTINGS), [client, hostConfig]);
  const ref = selected ?? sessionModel;
  const providerId = ref?.providerId;
  const modelId = ref?.modelId;
  return useMemo(
    () => ({
      modelAcceptsImages: modelAcceptsImages(providerId && modelId ? configuredModelRecord(configured, { providerId, modelId }) : null),
      ...settings,
    }),
    [configured, providerId, modelId, settings],
  );
}
