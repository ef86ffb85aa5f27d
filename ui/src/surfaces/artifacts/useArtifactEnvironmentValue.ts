import { useMemo } from 'react';
import { useAppSelector } from '../../state/store';
import type { ArtifactEnvironment } from './artifactContext';
import { readArtifactSettings } from './settings';

/** The artifact environment of the active session, from the host's settings in the store. */
export function useArtifactEnvironmentValue(options: {
  codeFirst: boolean;
  showCanvas?(): void;
  notify?(text: string): void;
  readMedia?(assetId: string): Promise<string | null>;
}): ArtifactEnvironment {
  const raw = useAppSelector((s) => s.hostConfig?.artifact);
  const scope = useAppSelector((s) => s.activeScope.kind);
  const settings = useMemo(() => readArtifactSettings(raw), [raw]);
  const { codeFirst, showCanvas, readMedia } = options;
  return useMemo(() => ({ settings, scope, codeFirst, showCanvas, ...(readMedia ? { readMedia } : {}) }), [settings, scope, codeFirst, showCanvas, readMedia]);
}
