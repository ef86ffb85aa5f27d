// Handler group "settings": configuration, settings revisions, permission
// rules, secrets and model checks.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import { MEDIA_IMAGE_TYPES, MEDIA_PASTE_LIMIT } from './media';
import { pendingPermissions, resolvePermission } from './permissions';
import { MockFailure, cloneJson, inputOf, isRecord, optInteger, optString, sameJson } from './util';
import type { MockCommand } from './util';

export const SETTINGS_DOMAINS = [
  'hostMode', 'agentMock', 'providers', 'defaultProviderId', 'defaultModelId', 'thinking', 'desktop', 'media', 'artifact',
  'web', 'codeSearch', 'skills', 'extensions', 'prompts', 'compaction', 'shell', 'process', 'session', 'notes', 'flashcards',
  'knowledge', 'automation', 'marketplace', 'imageGeneration', 'videoGeneration', 'speech', 'visionDelegation', 'replyWriter',
  'permissions', 'walkthrough', 'subagents', 'execution', 'remote', 'mcp',
] as const;

interface SettingsState {
  revision: number;
  domainRevisions: Record<string, number>;
  config: Record<string, unknown>;
  rules: Map<string, { version: 1; revision: number; rules: unknown[] }>;
  secrets: Map<string, string>;
  catalogSyncedAt: string | null;
}

function defaultConfig(): Record<string, unknown> {
  const config: Record<string, unknown> = {};
  for (const domain of SETTINGS_DOMAINS) config[domain] = {};
  Object.assign(config, {
    hostMode: 'sdk',
    agentMock: true,
    providers: [],
    defaultProviderId: null,
    defaultModelId: null,
    media: { pasteLimitBytes: MEDIA_PASTE_LIMIT, imageMimeTypes: [...MEDIA_IMAGE_TYPES] },
    artifact: { enabled: true, triggerMode: 'automatic', maxBytes: 102400 },
    compaction: { auto: true, thresholdRatio: 0.85 },
  });
  return config;
}

function settingsState(ctx: MockContext): SettingsState {
  return ctx.group<SettingsState>('settings', () => {
    const domainRevisions: Record<string, number> = {};
    for (const domain of SETTINGS_DOMAINS) domainRevisions[domain] = 1;
    return { revision: 1, domainRevisions, config: defaultConfig(), rules: new Map(), secrets: new Map(), catalogSyncedAt: null };
  });
}

export function mockConfig(ctx: MockContext): Record<string, unknown> {
  return settingsState(ctx).config;
}

function snapshot(state: SettingsState): Record<string, unknown> {
  return { revision: state.revision, domainRevisions: { ...state.domainRevisions }, config: cloneJson(state.config) };
}

function validateDomain(domain: string, value: unknown): void {
  if (domain === 'hostMode' && value !== 'sdk' && value !== 'rpc') throw new MockFailure('hostMode must be "sdk" or "rpc"');
  if (domain === 'providers' && !Array.isArray(value)) throw new MockFailure('providers must be a list');
  if ((domain === 'defaultProviderId' || domain === 'defaultModelId') && value !== null && typeof value !== 'string') {
    throw new MockFailure(`${domain} must be a string or null`);
  }
}

function apply(command: MockCommand, ctx: MockContext): Record<string, unknown> {
  const state = settingsState(ctx);
  const input = inputOf(command);
  const mutations = Array.isArray(input.mutations) ? input.mutations : null;
  if (!mutations || mutations.length === 0) throw new MockFailure('settings/apply needs at least one mutation');
  const parsed = mutations.map((mutation) => {
    if (!isRecord(mutation) || mutation.kind !== 'replace-domain') throw new MockFailure(`unsupported settings mutation ${isRecord(mutation) ? String(mutation.kind) : ''}`.trimEnd());
    const domain = typeof mutation.domain === 'string' ? mutation.domain : '';
    if (!(SETTINGS_DOMAINS as readonly string[]).includes(domain)) throw new MockFailure(`unknown settings domain ${domain}`);
    if (domain === 'mcp') throw new MockFailure('the mcp domain is saved with mcp/save');
    validateDomain(domain, mutation.value);
    return { domain, value: mutation.value };
  });
  const expectedDomains = isRecord(input.expectedDomainRevisions) ? input.expectedDomainRevisions : null;
  const stale = expectedDomains
    ? parsed.some(({ domain }) => expectedDomains[domain] !== state.domainRevisions[domain])
    : optInteger(input, 'expectedRevision') !== state.revision;
  if (stale) throw new MockFailure('settings-revision-conflict', 'settings-revision-conflict', { revision: state.revision });
  const changed = parsed.filter(({ domain, value }) => !sameJson(state.config[domain], value));
  for (const { domain, value } of changed) {
    state.config[domain] = cloneJson(value);
    state.domainRevisions[domain] = (state.domainRevisions[domain] ?? 0) + 1;
  }
  if (changed.length > 0) {
    state.revision++;
    ctx.emit({ type: 'settings/updated', revision: state.revision, domains: changed.map(({ domain }) => domain) });
  }
  return { snapshot: snapshot(state), changedDomains: changed.map(({ domain }) => domain) };
}

function layerOf(command: MockCommand): string {
  const layer = optString(command, 'layer');
  if (layer !== 'user' && layer !== 'project' && layer !== 'session') throw new MockFailure('layer must be "user", "project" or "session"');
  return layer;
}

function rulesOf(state: SettingsState, layer: string): { version: 1; revision: number; rules: unknown[] } {
  let entry = state.rules.get(layer);
  if (!entry) {
    entry = { version: 1, revision: 1, rules: [] };
    state.rules.set(layer, entry);
  }
  return entry;
}

function providerName(command: MockCommand): string {
  const provider = command.provider;
  const id = isRecord(provider) ? optString(provider, 'id') ?? optString(provider, 'providerId') : typeof provider === 'string' ? provider.trim() : '';
  if (!id) throw new MockFailure('provider is required');
  return id;
}

const DISCOVERED = [
  { modelId: 'mock-large', displayName: 'Mock Large', contextWindow: 200000, thinkingLevels: ['off', 'low', 'high'] },
  { modelId: 'mock-small', displayName: 'Mock Small', contextWindow: 64000, thinkingLevels: ['off'] },
];

/** Models the mock agent answers with whatever the settings hold. */
const BUILT_IN_PROVIDERS = [
  {
    id: 'mock',
    name: 'Mock host',
    protocol: 'mock',
    models: [
      { id: 'mock-large', name: 'Mock Large', contextWindow: 200000, thinkingLevels: ['off', 'low', 'medium', 'high'] },
      { id: 'mock-small', name: 'Mock Small', contextWindow: 64000, thinkingLevels: ['off'] },
    ],
  },
  {
    id: 'mock-lab',
    name: 'Mock Lab',
    protocol: 'openai-compatible',
    models: [{ id: 'lab-vision-1', name: 'Lab Vision 1', contextWindow: 128000, thinkingLevels: ['low', 'high'], input: ['text', 'image'] }],
  },
];

export const settingsGroup: HandlerGroup = {
  name: 'settings',
  commands: {
    'permission/resolve': (command, ctx) => resolvePermission(ctx, command),
    'permission/pending-list': (_command, ctx) => ({ requests: pendingPermissions(ctx) }),
    'config/get': (_command, ctx) => ({ config: cloneJson(settingsState(ctx).config), revision: settingsState(ctx).revision }),
    'config/set': (command, ctx) => {
      if (!isRecord(command.config)) throw new MockFailure('config must be an object');
      const state = settingsState(ctx);
      const domains: string[] = [];
      for (const [domain, value] of Object.entries(command.config)) {
        if (!(SETTINGS_DOMAINS as readonly string[]).includes(domain) || sameJson(state.config[domain], value)) continue;
        validateDomain(domain, value);
        domains.push(domain);
      }
      for (const domain of domains) {
        state.config[domain] = cloneJson(command.config[domain]);
        state.domainRevisions[domain] = (state.domainRevisions[domain] ?? 0) + 1;
      }
      if (domains.length > 0) {
        state.revision++;
        ctx.emit({ type: 'settings/updated', revision: state.revision, domains });
      }
      return { config: cloneJson(state.config) };
    },
    'settings/get': (_command, ctx) => ({ snapshot: snapshot(settingsState(ctx)) }),
    'settings/apply': apply,
    'permissions/get-rules': (command, ctx) => ({ layer: layerOf(command), ...cloneJson(rulesOf(settingsState(ctx), layerOf(command))) }),
    'permissions/set-rules': (command, ctx) => {
      const layer = layerOf(command);
      const entry = rulesOf(settingsState(ctx), layer);
      const expected = optInteger(command, 'expectedRevision');
      if (expected !== undefined && expected !== entry.revision) throw new MockFailure('permission-rules-revision-conflict', 'permission-rules-revision-conflict');
      if (!Array.isArray(command.rules)) throw new MockFailure('rules must be a list');
      for (const rule of command.rules) {
        if (!isRecord(rule) || !['allow', 'deny', 'ask'].includes(String(rule.action))) throw new MockFailure('every rule needs an action of allow, deny or ask');
      }
      entry.rules = cloneJson(command.rules);
      entry.revision++;
      return { layer, ...cloneJson(entry) };
    },
    'web/search-route-preview': (command) => {
      const query = optString(inputOf(command), 'query');
      if (!query) throw new MockFailure('query is required');
      return { query, route: 'mock-search', reason: 'The mock host sends every query to its built-in search log.' };
    },
    'secrets/set': (command, ctx) => {
      const providerId = optString(command, 'providerId');
      if (!providerId) throw new MockFailure('providerId is required');
      const secret = typeof command.secret === 'string' ? command.secret : '';
      if (secret === '') settingsState(ctx).secrets.delete(providerId);
      else settingsState(ctx).secrets.set(providerId, secret);
      return { providerId, hasSecret: secret !== '' };
    },
    'secrets/get': (command, ctx) => {
      const providerId = optString(command, 'providerId');
      if (!providerId) throw new MockFailure('providerId is required');
      const secret = settingsState(ctx).secrets.get(providerId);
      // Only a masked hint ever leaves the host.
      return { providerId, hasSecret: secret !== undefined, hint: secret ? `••••${secret.slice(-4)}` : null };
    },
    'models/configured': (_command, ctx) => {
      const config = settingsState(ctx).config;
      // The simulated agent's own models come first; configured providers follow them.
      const configured = Array.isArray(config.providers) ? config.providers : [];
      const defaultSet = typeof config.defaultProviderId === 'string' && typeof config.defaultModelId === 'string';
      return {
        providers: [...BUILT_IN_PROVIDERS, ...configured],
        defaultProviderId: defaultSet ? config.defaultProviderId : BUILT_IN_PROVIDERS[0]!.id,
        defaultModelId: defaultSet ? config.defaultModelId : BUILT_IN_PROVIDERS[0]!.models[0]!.id,
      };
    },
    'models/discover': (command) => ({ provider: providerName(command), models: DISCOVERED }),
    'models/test': (command) => {
      const modelId = optString(command, 'modelId');
      if (!modelId) throw new MockFailure('modelId is required');
      return { provider: providerName(command), modelId, ok: true, latencyMs: 120, reply: 'pong' };
    },
    'models/test-connection': (command) => ({ provider: providerName(command), ok: true, latencyMs: 80 }),
    'models/image-test': (command) => ({
      provider: providerName(command),
      ok: true,
      mimeType: 'image/png',
      base64Data: 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
      prompt: optString(command, 'prompt') ?? '',
    }),
    'models/image-catalog/search': (command) => {
      const query = (optString(command, 'query') ?? optString(inputOf(command), 'query') ?? '').toLowerCase();
      const models = [{ modelId: 'mock-image-1', displayName: 'Mock Image' }];
      return { models: models.filter((model) => model.displayName.toLowerCase().includes(query)) };
    },
    'models/catalog/search': (command) => {
      const query = (optString(command, 'query') ?? '').toLowerCase();
      return { models: DISCOVERED.filter((model) => model.displayName.toLowerCase().includes(query)) };
    },
    'models/catalog/status': (_command, ctx) => ({ syncedAt: settingsState(ctx).catalogSyncedAt, modelCount: DISCOVERED.length }),
    'models/catalog/sync': (_command, ctx) => {
      settingsState(ctx).catalogSyncedAt = ctx.nowIso();
      return { syncedAt: settingsState(ctx).catalogSyncedAt, modelCount: DISCOVERED.length };
    },
  },
};
