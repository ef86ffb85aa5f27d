import { useMemo } from 'react';
import { useAppSelector } from '../../state/store';
import type { ArtifactEnvironment } from './artifactContext';
import { readArtifactSettings } from './settings';

/**
 * The artifact environment of the active session, from the host's settings in the store. With
 * `inline` false artifacts never render inside the transcript (a side chat is too narrow for them);
 * they show as code or on the canvas as the settings allow.
 */
export function useArtifactEnvironmentValue(options: {
  codeFirst: boolean;
  inline?: boolean;
  showCanvas?(): void;
  notify?(text: string): void;
  readMedia?(assetId: string): Promise<string | null>;
}): ArtifactEnvironment {
  const raw = useAppSelector((s) => s.hostConfig?.artifact);
  const scope = useAppSelector((s) => s.activeScope.kind);
  const inline = options.inline ?? true;
  const settings = useMemo(() => {
    const read = readArtifactSettings(raw);
    if (inline) return read;
    return { ...read, scopes: { general: { ...read.scopes.general, inline: false }, project: { ...read.scopes.project, inline: false } } };
  }, [raw, inline]);
  const { codeFirst, showCanvas, readMedia } = options;
  return useMemo(() => ({ settings, scope, codeFirst, showCanvas, ...(readMedia ? { readMedia } : {}) }), [settings, scope, codeFirst, showCanvas, readMedia]);
}
