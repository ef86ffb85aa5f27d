// The host configuration as the settings pages read it: every area present, with the values the
// page assumes when the host leaves an area out, and the areas that hold several fields merged
// over their defaults so a host that knows fewer fields still gives a complete form.
import { SETTINGS_DOMAINS, type SettingsDomain } from '../../host/vocabulary/settings';
import { walkthroughDefaults } from './walkthroughDefaults';

export type HostConfig = Record<SettingsDomain, unknown> & Record<string, unknown>;

const MiB = 1024 * 1024;

const EXCLUDED_PATHS = [
  'node_modules', 'vendor', '.venv', 'venv', '.git', '.svn', '.hg', 'dist', 'build', 'out', 'target', '.next', '.nuxt',
  '.output', '__pycache__', '.cache', '.pytest_cache', '*.min.*', 'coverage', '.idea', '.vscode',
];

const MEDIA_TYPES = [
  'image/png', 'image/jpeg', 'image/webp', 'image/gif', 'application/pdf', 'text/*', 'application/json', 'application/javascript',
  'application/ld+json', 'application/sql', 'application/toml', 'application/typescript', 'application/xml', 'application/x-sh',
  'application/x-yaml', 'application/yaml', 'image/svg+xml',
];

function areaDefaults(): Partial<Record<SettingsDomain, unknown>> {
  const paths = () => ({ extraPaths: [], disabledIds: [] });
  return {
    hostMode: 'sdk',
    agentMock: false,
    providers: [],
    defaultProviderId: null,
    defaultModelId: null,
    media: { maxPasteBytes: 10 * MiB, allowedMimeTypes: [...MEDIA_TYPES] },
    artifact: {},
    web: {
      searchProvider: 'none',
      searchApiKeyEnv: '',
      searchMaxResults: 10,
      searchTimeoutMs: 15_000,
      searchNativeTimeoutMs: 120_000,
      searchSources: [],
      searchStrategy: { mode: 'parallel', perSourceTimeoutMs: 8_000 },
      searchRoutePolicy: 'native-first',
      fetchProvider: 'supermarkdown',
      fetchApiKeyEnv: 'FIRECRAWL_API_KEY',
      fetchMaxBytes: 65_536,
      fetchReturnMaxChars: 18_000,
      fetchStoreMaxChars: 200_000,
      fetchCacheTtlMs: 900_000,
      fetchFallback: 'none',
      fetchTimeoutMs: 15_000,
      fetchBlockedUrlPrefixes: ['file:', 'localhost', '127.0.0.1'],
    },
    codeSearch: {
      enabled: false,
      backend: 'model',
      maxTurns: 3,
      maxCommands: 8,
      maxResults: 10,
      treeDepth: 3,
      includeSnippets: true,
      resultMaxLines: 50,
      lineMaxChars: 250,
      timeoutMs: 30_000,
      excludePaths: [...EXCLUDED_PATHS],
    },
    skills: paths(),
    extensions: paths(),
    prompts: paths(),
    compaction: { autoEnabledDefault: true, writeTranscriptNote: false },
    process: { enabled: true, maxProcesses: 8, killOnSessionEnd: false, killOnHostDispose: true },
    automation: { enabled: false, cronEnabled: false, hooksEnabled: false },
    marketplace: { skillSources: ['static'], mcpRegistrySources: ['static'] },
    walkthrough: walkthroughDefaults(),
    subagents: { profiles: [], maxConcurrency: 4, maxTasksPerRun: 8, processIsolation: 'required', parallelWritePolicy: 'worktree-only', dirtyBasePolicy: 'ask' },
    execution: { maxConcurrentRuns: 8, minAvailableMemoryMiB: 2_048 },
    permissions: { mode: 'bypass', preset: 'yolo' },
    session: { idleTtlSeconds: 600, maxIdleRuntimes: 2 },
    thinking: { defaultLevel: 'medium' },
    knowledge: { enabled: false, embeddingProviderId: '', embeddingModelId: '', rerankerModelId: '', chunkSize: 1200, topK: 8 },
    notes: { folder: '', autoSummarize: false },
    flashcards: { dailyLimit: 30 },
  };
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function clampInt(value: unknown, min: number, max: number, fallback: number): number {
  const n = typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : fallback;
  return Math.min(max, Math.max(min, n));
}

/** The configuration with every area filled in. */
export function normalizeHostConfig(raw: Record<string, unknown>): HostConfig {
  const defaults = areaDefaults();
  const out: Record<string, unknown> = { ...raw };
  for (const domain of SETTINGS_DOMAINS) {
    const fallback = defaults[domain];
    const stored = raw[domain];
    if (stored === undefined) out[domain] = fallback === undefined ? {} : fallback;
    // Every area kept as a record is laid over its defaults: a host that stores fewer fields (or an
    // empty area) still gives the forms a value for each field.
    else if (isRecord(stored) && isRecord(fallback)) out[domain] = { ...fallback, ...stored };
  }
  if (out.hostMode !== 'rpc') out.hostMode = 'sdk';
  // The custom walkthrough is a record of its own inside the area; a host that keeps only its model
  // still gives the form the template.
  const walkthrough = out.walkthrough;
  if (isRecord(walkthrough) && isRecord(raw.walkthrough) && isRecord(raw.walkthrough.custom)) {
    out.walkthrough = { ...walkthrough, custom: { ...(walkthroughDefaults().custom as Record<string, unknown>), ...raw.walkthrough.custom } };
  }
  const execution = out.execution as Record<string, unknown>;
  out.execution = {
    ...execution,
    maxConcurrentRuns: clampInt(execution.maxConcurrentRuns, 1, 8, 8),
    minAvailableMemoryMiB: clampInt(execution.minAvailableMemoryMiB, 0, 16_384, 2_048),
  };
  return out as HostConfig;
}

/** One area of the configuration as a record (an area the host keeps as something else reads as empty). */
export function area(config: HostConfig, domain: SettingsDomain): Record<string, unknown> {
  const value = config[domain];
  return isRecord(value) ? value : {};
}
