// The provider list of the host configuration as the models page edits it: reading the stored
// list leniently, the vendors a new provider can start from, and the checks a provider must pass
// before it is saved. API keys never appear here: they live in the host's secret store.
import { text, type LocalizedText } from '../text';

export type ProviderProtocol = 'openai-compatible' | 'anthropic' | 'google' | 'ollama';

export interface ProviderEntry {
  id: string;
  name: string;
  protocol: ProviderProtocol;
  baseUrl: string;
  /** Model ids the user kept from discovery; the first is the provider's default. */
  models: string[];
}

export const PROTOCOLS: readonly ProviderProtocol[] = ['openai-compatible', 'anthropic', 'google', 'ollama'];

export interface ProviderPreset {
  id: string;
  name: string;
  protocol: ProviderProtocol;
  baseUrl: string;
}

/** Vendors offered by "Add provider"; the last entry is any OpenAI-compatible endpoint. */
export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  { id: 'openai', name: 'OpenAI', protocol: 'openai-compatible', baseUrl: 'https://api.openai.com/v1' },
  { id: 'anthropic', name: 'Anthropic', protocol: 'anthropic', baseUrl: 'https://api.anthropic.com' },
  { id: 'google', name: 'Google Gemini', protocol: 'google', baseUrl: 'https://generativelanguage.googleapis.com' },
  { id: 'deepseek', name: 'DeepSeek', protocol: 'openai-compatible', baseUrl: 'https://api.deepseek.com/v1' },
  { id: 'openrouter', name: 'OpenRouter', protocol: 'openai-compatible', baseUrl: 'https://openrouter.ai/api/v1' },
  { id: 'ollama', name: 'Ollama', protocol: 'ollama', baseUrl: 'http://127.0.0.1:11434' },
  { id: 'custom', name: '', protocol: 'openai-compatible', baseUrl: '' },
];

function str(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** The stored list as entries; items without an id are dropped, unknown protocols read as OpenAI-compatible. */
export function readProviders(stored: unknown): ProviderEntry[] {
  if (!Array.isArray(stored)) return [];
  const out: ProviderEntry[] = [];
  for (const item of stored) {
    if (typeof item !== 'object' || item === null) continue;
    const record = item as Record<string, unknown>;
    const id = str(record.id);
    if (!id || out.some((p) => p.id === id)) continue;
    const protocol = PROTOCOLS.includes(record.protocol as ProviderProtocol) ? (record.protocol as ProviderProtocol) : 'openai-compatible';
    const models = Array.isArray(record.models)
      ? record.models.map((m) => (typeof m === 'string' ? m : typeof m === 'object' && m !== null ? str((m as Record<string, unknown>).id) : '')).filter(Boolean)
      : [];
    out.push({ id, name: str(record.name) || id, protocol, baseUrl: str(record.baseUrl), models });
  }
  return out;
}

export const PROVIDER_ERRORS = {
  idRequired: text('请填写提供商 id', 'Enter a provider id'),
  idFormat: text('id 只能包含小写字母、数字、"-" 和 "_"，且以字母或数字开头', 'The id may hold lower-case letters, digits, "-" and "_", starting with a letter or digit'),
  idTaken: text('已有同名 id 的提供商', 'A provider with this id already exists'),
  urlRequired: text('请填写 Base URL', 'Enter the Base URL'),
  urlFormat: text('Base URL 须以 http:// 或 https:// 开头', 'The Base URL must start with http:// or https://'),
} satisfies Record<string, LocalizedText>;

export type ProviderError = keyof typeof PROVIDER_ERRORS;

/** What keeps a provider from being saved, field by field; an empty object means it may be saved. */
export function checkProvider(draft: ProviderEntry, others: readonly ProviderEntry[]): Partial<Record<'id' | 'baseUrl', ProviderError>> {
  const problems: Partial<Record<'id' | 'baseUrl', ProviderError>> = {};
  const id = draft.id.trim();
  if (!id) problems.id = 'idRequired';
  else if (!/^[a-z0-9][a-z0-9_-]{0,63}$/.test(id)) problems.id = 'idFormat';
  else if (others.some((p) => p.id === id)) problems.id = 'idTaken';
  const url = draft.baseUrl.trim();
  if (!url) problems.baseUrl = 'urlRequired';
  else {
    let parsed: URL | null = null;
    try {
      parsed = new URL(url);
    } catch {
      parsed = null;
    }
    if (!parsed || (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') || !parsed.host) problems.baseUrl = 'urlFormat';
  }
  return problems;
}

/** Providers whose id, name or URL contains the query (case-insensitive). */
export function filterProviders(providers: readonly ProviderEntry[], query: string): ProviderEntry[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...providers];
  return providers.filter((p) => [p.id, p.name, p.baseUrl].some((field) => field.toLowerCase().includes(q)));
}

/** The list as the host stores it: keys are never part of it. */
export function storedProviders(providers: readonly ProviderEntry[]): Record<string, unknown>[] {
  return providers.map((p) => ({ id: p.id, name: p.name, protocol: p.protocol, baseUrl: p.baseUrl, models: [...p.models] }));
}
