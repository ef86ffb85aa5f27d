// The user's artifact preferences, as the host stores them in its "artifact" settings domain, read
// with their defaults so a missing or malformed field never turns artifacts off by accident.

export interface ArtifactScope {
  inline: boolean;
  canvas: boolean;
}

export interface ArtifactSettings {
  enabled: boolean;
  scopes: { general: ArtifactScope; project: ArtifactScope };
  triggerMode: 'automatic' | 'manual';
  decisionPrompt: { mode: 'default' | 'custom'; customPrompt: string };
  maxBytes: number;
  blockExternalScripts: boolean;
  blockExternalResources: boolean;
}

export const DEFAULT_ARTIFACT_SETTINGS: ArtifactSettings = {
  enabled: true,
  scopes: { general: { inline: true, canvas: true }, project: { inline: false, canvas: true } },
  triggerMode: 'automatic',
  decisionPrompt: { mode: 'default', customPrompt: '' },
  maxBytes: 102400,
  blockExternalScripts: true,
  blockExternalResources: true,
};

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function bool(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

function scope(value: unknown, fallback: ArtifactScope): ArtifactScope {
  const r = record(value);
  return { inline: bool(r?.inline, fallback.inline), canvas: bool(r?.canvas, fallback.canvas) };
}

/** The settings in the host's "artifact" domain, each field falling back to its default. */
export function readArtifactSettings(raw: unknown): ArtifactSettings {
  const r = record(raw) ?? {};
  const d = DEFAULT_ARTIFACT_SETTINGS;
  const scopes = record(r.scopes);
  const prompt = record(r.decisionPrompt);
  const maxBytes = typeof r.maxBytes === 'number' && Number.isSafeInteger(r.maxBytes) && r.maxBytes > 0 ? r.maxBytes : d.maxBytes;
  return {
    enabled: bool(r.enabled, d.enabled),
    scopes: { general: scope(scopes?.general, d.scopes.general), project: scope(scopes?.project, d.scopes.project) },
    triggerMode: r.triggerMode === 'manual' ? 'manual' : 'automatic',
    decisionPrompt: {
      mode: prompt?.mode === 'custom' ? 'custom' : 'default',
      customPrompt: typeof prompt?.customPrompt === 'string' ? prompt.customPrompt : '',
    },
    maxBytes,
    blockExternalScripts: bool(r.blockExternalScripts, d.blockExternalScripts),
    blockExternalResources: bool(r.blockExternalResources, d.blockExternalResources),
  };
}

export type SessionScopeKind = 'general' | 'project';

/** What a session of the given kind may show: artifacts are off for a scope with neither surface. */
export function scopeSurfaces(settings: ArtifactSettings, kind: SessionScopeKind): ArtifactScope & { htmlUiMode: boolean } {
  const s = settings.scopes[kind];
  const on = settings.enabled && (s.inline || s.canvas);
  return { inline: on && s.inline, canvas: on && s.canvas, htmlUiMode: on };
}
