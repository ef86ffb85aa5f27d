// Whether sending an image needs the text-only model warning: the selected model's image support
// and the user's vision delegation settings.
import { useEffect, useMemo, useState } from 'react';
import type { HostClient } from '../../host/client';
import { useAppSelector } from '../../state/store';
import { modelAcceptsImages, visionSettingsOf, type VisionGate } from './submitFlow';

const UNKNOWN_SETTINGS = { delegationEnabled: false, warnTextOnly: true };

/**
 * The vision gate of the composer. `selectedModel` is the model record the toolbar's picker chose
 * (with whatever capability fields the host gave it); without one, the session's own model is read.
 * A model whose image support is not known is never warned about.
 */
export function useVisionGate(client: HostClient | null, selectedModel?: unknown): VisionGate {
  const sessionModel = useAppSelector((s) => (s.activeSessionId ? s.sessionEntitiesById[s.activeSessionId]?.model : undefined));
  const [settings, setSettings] = useState(UNKNOWN_SETTINGS);
  useEffect(() => {
    if (!client || !client.supportsCommand('config/get')) return;
    let live = true;
    void client.request({ type: 'config/get' }).then((response) => {
      const data = response.success && response.data && typeof response.data === 'object' ? (response.data as Record<string, unknown>) : null;
      if (live && data) setSettings(visionSettingsOf(data.config));
    });
    return () => {
      live = false;
    };
  }, [client]);
  const model = selectedModel ?? sessionModel;
  return useMemo(() => ({ modelAcceptsImages: modelAcceptsImages(model), ...settings }), [model, settings]);
}
