// The composer toolbar's arithmetic and data shaping, kept apart from React so it can be checked
// with plain tables: model lists and search, run modes, the context ring, the stats line, the
// branch confirmation and where a voice transcript lands in the text.
import { modelAcceptsImages } from '../submitFlow';

export interface ModelOption {
  providerId: string;
  providerName: string;
  modelId: string;
  name: string;
  protocol?: string;
  source?: string;
  contextWindow?: number;
  /** Levels the model accepts; empty when it has no thinking control. */
  thinkingLevels: string[];
  /** Whether it reads images; absent when the host does not say. */
  supportsImages?: boolean;
}

export interface ProviderGroup {
  providerId: string;
  providerName: string;
  models: ModelOption[];
}

export interface ConfiguredModels {
  groups: ProviderGroup[];
  /** The host's default model, else the first listed; null when nothing is configured. */
  defaultKey: string | null;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function str(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
}

function positive(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined;
}

export function modelKey(providerId: string, modelId: string): string {
  return `${providerId}::${modelId}`;
}

/** Splits "{providerId}::{modelId}" at its first separator; model ids may contain "::" themselves. */
export function parseModelKey(key: string): { providerId: string; modelId: string } | null {
  const at = key.indexOf('::');
  if (at <= 0 || at + 2 >= key.length) return null;
  return { providerId: key.slice(0, at), modelId: key.slice(at + 2) };
}

/** A model's thinking levels; a model whose only level is "off" has no thinking control. */
function levelsOf(model: Record<string, unknown>): string[] {
  const raw = Array.isArray(model.thinkingLevels) ? model.thinkingLevels : Array.isArray(model.reasoningLevels) ? model.reasoningLevels : [];
  const levels = [...new Set(raw.filter((level): level is string => typeof level === 'string' && level.trim() !== '').map((level) => level.trim()))];
  return levels.some((level) => level !== 'off') ? levels : [];
}

/** The reply of "models/configured": providers with their models, grouped as the picker shows them. */
export function readConfiguredModels(data: unknown): ConfiguredModels {
  const root = record(data);
  const groups: ProviderGroup[] = [];
  const seenProviders = new Set<string>();
  for (const entry of Array.isArray(root.providers) ? root.providers : []) {
    const provider = record(entry);
    const providerId = str(provider.id) ?? str(provider.providerId);
    if (!providerId || seenProviders.has(providerId)) continue;
    seenProviders.add(providerId);
    const providerName = str(provider.name) ?? str(provider.displayName) ?? providerId;
    const seenModels = new Set<string>();
    const models: ModelOption[] = [];
    for (const rawModel of Array.isArray(provider.models) ? provider.models : []) {
      const model = typeof rawModel === 'string' ? { id: rawModel } : record(rawModel);
      const modelId = str(model.id) ?? str(model.modelId);
      if (!modelId || seenModels.has(modelId)) continue;
      seenModels.add(modelId);
      const option: ModelOption = { providerId, providerName, modelId, name: str(model.name) ?? str(model.displayName) ?? modelId, thinkingLevels: levelsOf(model) };
      const protocol = str(model.protocol) ?? str(provider.protocol);
      if (protocol) option.protocol = protocol;
      const source = str(model.source) ?? str(provider.source);
      if (source) option.source = source;
      const contextWindow = positive(model.contextWindow);
      if (contextWindow) option.contextWindow = contextWindow;
      const images = modelAcceptsImages(model);
      if (images !== null) option.supportsImages = images;
      models.push(option);
    }
    if (models.length > 0) groups.push({ providerId, providerName, models });
  }
  const wanted = str(root.defaultProviderId) && str(root.defaultModelId) ? modelKey(str(root.defaultProviderId)!, str(root.defaultModelId)!) : null;
  const first = groups[0]?.models[0];
  const defaultKey = wanted && findModel(groups, wanted) ? wanted : first ? modelKey(first.providerId, first.modelId) : null;
  return { groups, defaultKey };
}

export function findModel(groups: ProviderGroup[], key: string | null | undefined): ModelOption | undefined {
  if (!key) return undefined;
  const parsed = parseModelKey(key);
  if (!parsed) return undefined;
  return groups.find((group) => group.providerId === parsed.providerId)?.models.find((model) => model.modelId === parsed.modelId);
}

/** Models whose name, id or provider contains every word of the query; empty groups drop out. */
export function searchModels(groups: ProviderGroup[], query: string): ProviderGroup[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return groups;
  return groups
    .map((group) => ({
      ...group,
      models: group.models.filter((model) => {
        const haystack = `${model.name} ${model.modelId} ${group.providerName} ${group.providerId}`.toLowerCase();
        return words.every((word) => haystack.includes(word));
      }),
    }))
    .filter((group) => group.models.length > 0);
}

/** The level to send: only one the selected model accepts. */
export function effectiveThinkingLevel(model: ModelOption | undefined, wanted: string | null | undefined): string | undefined {
  if (!model || !wanted) return undefined;
  return model.thinkingLevels.includes(wanted) ? wanted : undefined;
}

/** The prompt's `model` field for a picked option. */
export function modelRefOf(model: ModelOption): { providerId: string; modelId: string; protocol?: string; source?: string } {
  return { providerId: model.providerId, modelId: model.modelId, ...(model.protocol ? { protocol: model.protocol } : {}), ...(model.source ? { source: model.source } : {}) };
}

export type RunPreset = 'ask' | 'auto' | 'yolo';
export const RUN_PRESETS: RunPreset[] = ['ask', 'auto', 'yolo'];
export const DEFAULT_RUN_PRESET: RunPreset = 'yolo';

/** What each run mode asks of the host's permission gate and sandbox. */
export const RUN_MODE_SETTINGS: Record<RunPreset, { mode: string; sandbox: string }> = {
  ask: { mode: 'ask-all', sandbox: 'workspace' },
  auto: { mode: 'auto', sandbox: 'workspace' },
  yolo: { mode: 'bypass', sandbox: 'none' },
};

const PRESET_OF_MODE: Record<string, RunPreset> = { auto: 'auto', 'ask-all': 'ask', bypass: 'yolo', unrestricted: 'yolo' };

/** The run mode a stored `permissions` area stands for; the stored mode wins over a stale preset. */
export function presetFromPermissions(permissions: unknown): RunPreset {
  const stored = record(permissions);
  const mode = str(stored.mode);
  if (mode && PRESET_OF_MODE[mode]) return PRESET_OF_MODE[mode];
  const preset = str(stored.preset);
  return preset && (RUN_PRESETS as string[]).includes(preset) ? (preset as RunPreset) : DEFAULT_RUN_PRESET;
}

/** The `permissions` area that makes a run mode the default, keeping the area's other fields. */
export function permissionsWithPreset(permissions: unknown, preset: RunPreset): Record<string, unknown> {
  return { ...record(permissions), preset, mode: RUN_MODE_SETTINGS[preset].mode, sandbox: RUN_MODE_SETTINGS[preset].sandbox };
}

/**
 * The text with a transcript put in place of the selection, separated from its neighbours by one
 * space where a word would otherwise run into it; the caret goes after the transcript.
 */
export function insertTranscript(text: string, start: number, end: number, transcript: string): { text: string; caret: number } {
  const spoken = transcript.trim();
  const from = Math.max(0, Math.min(start, text.length));
  const to = Math.max(from, Math.min(end, text.length));
  if (!spoken) return { text, caret: to };
  const before = text.slice(0, from);
  const after = text.slice(to);
  const lead = before !== '' && !/\s$/.test(before) ? ' ' : '';
  const tail = after !== '' && !/^\s/.test(after) && !/^[.,;:!?)\]]/.test(after) ? ' ' : '';
  const inserted = `${lead}${spoken}${tail}`;
  return { text: `${before}${inserted}${after}`, caret: before.length + lead.length + spoken.length };
}

/** Voice input is offered when the speech area names a provider and is not switched off. */
export function speechConfigured(config: unknown): boolean {
  const speech = record(record(config).speech);
  if (speech.enabled === false) return false;
  return Boolean(str(speech.provider) ?? str(speech.providerId));
}
