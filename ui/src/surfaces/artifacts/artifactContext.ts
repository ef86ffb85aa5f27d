import { createContext, useContext } from 'react';
import { DEFAULT_ARTIFACT_SETTINGS, type ArtifactSettings, type SessionScopeKind } from './settings';

/** What every artifact of a transcript shares: the settings, the session's kind and the callbacks. */
export interface ArtifactEnvironment {
  settings: ArtifactSettings;
  scope: SessionScopeKind;
  /** The user prefers to see an artifact's code before its preview. */
  codeFirst: boolean;
  notify?(tone: 'info' | 'warning', message: string): void;
  showCanvas?(): void;
  proposeText?(text: string): void;
  /** A session image as a data URL, for images an artifact names by asset id. */
  readMedia?(assetId: string): Promise<string | null>;
}

export const ArtifactContext = createContext<ArtifactEnvironment>({ settings: DEFAULT_ARTIFACT_SETTINGS, scope: 'general', codeFirst: false });

export function useArtifactEnvironment(): ArtifactEnvironment {
  return useContext(ArtifactContext);
}
