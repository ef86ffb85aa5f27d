import type { HostClient } from '../client';
import { newIdempotencyKey } from '../principal';
import type { HostProblem } from '../protocol';

export const SETTINGS_DOMAINS = [
  'hostMode',
  'agentMock',
  'providers',
  'defaultProviderId',
  'defaultModelId',
  'thinking',
  'desktop',
  'media',
  'artifact',
  'web',
  'codeSearch',
  'skills',
  'extensions',
  'prompts',
  'compaction',
  'shell',
  'process',
  'session',
  'notes',
  'flashcards',
  'knowledge',
  'automation',
  'marketplace',
  'imageGeneration',
  'videoGeneration',
  'speech',
  'visionDelegation',
  'replyWriter',
  'permissions',
  'walkthrough',
  'subagents',
  'execution',
  'remote',
  'mcp',
] as const;

export type SettingsDomain = (typeof SETTINGS_DOMAINS)[number];

export interface SettingsMutation {
  kind: 'replace-domain';
  domain: SettingsDomain;
  value: unknown;
}

export interface SettingsSnapshot {
  revision: unknown;
  domainRevisions: Record<string, unknown>;
  config: Record<string, unknown>;
}

export type SettingsSaveResult =
  | { status: 'saved'; data: unknown }
  | { status: 'unchanged' }
  | { status: 'failed'; error: string; problem?: HostProblem };

export const REMOTE_DOMAINS_REFUSED = 'Remote Host does not accept these settings domains yet';
export const SETTINGS_REVISION_CONFLICT = 'settings-revision-conflict';

/** JSON with object members in a fixed order, so two equal settings values compare equal. */
function canonicalJson(value: unknown): string {
  return JSON.stringify(value, (_key, inner: unknown) => {
    if (typeof inner !== 'object' || inner === null || Array.isArray(inner)) return inner;
    const sorted: Record<string, unknown> = {};
    for (const name of Object.keys(inner).sort()) sorted[name] = (inner as Record<string, unknown>)[name];
    return sorted;
  }) ?? 'undefined';
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/**
 * One mutation per domain whose wanted value differs from the snapshot's. The MCP document is
 * saved through its own commands, never by replacing the domain here.
 */
export function buildSettingsMutations(
  snapshot: SettingsSnapshot,
  wanted: Partial<Record<SettingsDomain, unknown>>,
): SettingsMutation[] {
  const mutations: SettingsMutation[] = [];
  for (const domain of SETTINGS_DOMAINS) {
    if (domain === 'mcp' || !(domain in wanted)) continue;
    const value = wanted[domain];
    if (canonicalJson(value) !== canonicalJson(snapshot.config[domain])) {
      mutations.push({ kind: 'replace-domain', domain, value });
    }
  }
  return mutations;
}

/**
 * A remote host only takes the domains it names. An older host that keeps knowledge settings
 * inside "notes" gets a knowledge change folded into its notes value.
 */
export function filterRemoteMutations(mutations: SettingsMutation[], snapshot: SettingsSnapshot): SettingsMutation[] {
  const named = new Set(Object.keys(snapshot.domainRevisions));
  const kept = mutations.filter((mutation) => named.has(mutation.domain));
  const knowledge = mutations.find((mutation) => mutation.domain === 'knowledge');
  if (knowledge && !named.has('knowledge') && named.has('notes')) {
    const notesIndex = kept.findIndex((mutation) => mutation.domain === 'notes');
    const notesValue = notesIndex >= 0 ? kept[notesIndex]!.value : snapshot.config.notes;
    const folded: SettingsMutation = {
      kind: 'replace-domain',
      domain: 'notes',
      value: { ...record(notesValue), knowledge: knowledge.value },
    };
    if (notesIndex >= 0) kept[notesIndex] = folded;
    else kept.push(folded);
  }
  return kept;
}

function parseSnapshot(data: unknown): SettingsSnapshot | null {
  const snapshot = record(record(data).snapshot);
  if (!('revision' in snapshot)) return null;
  return { revision: snapshot.revision, domainRevisions: record(snapshot.domainRevisions), config: record(snapshot.config) };
}

const saveQueues = new WeakMap<HostClient, Promise<unknown>>();

/**
 * Saves the wanted settings values. Saves of one client run one at a time; a revision conflict
 * (another client saved in between) is retried once against a fresh snapshot.
 */
export function saveSettings(
  client: HostClient,
  wanted: Partial<Record<SettingsDomain, unknown>>,
  makeKey: () => string = newIdempotencyKey,
): Promise<SettingsSaveResult> {
  const previous = saveQueues.get(client) ?? Promise.resolve();
  const run = previous.catch(() => undefined).then(() => saveOnce(client, wanted, makeKey, true));
  saveQueues.set(client, run);
  return run;
}

async function saveOnce(
  client: HostClient,
  wanted: Partial<Record<SettingsDomain, unknown>>,
  makeKey: () => string,
  mayRetry: boolean,
): Promise<SettingsSaveResult> {
  const read = await client.request({ type: 'settings/get' });
  if (!read.success) return failure(read.error, read.problem);
  const snapshot = parseSnapshot(read.data);
  if (!snapshot) return { status: 'failed', error: 'settings/get answered without a snapshot' };

  let mutations = buildSettingsMutations(snapshot, wanted);
  if (mutations.length === 0) return { status: 'unchanged' };
  if (client.getTransport() === 'remote') {
    mutations = filterRemoteMutations(mutations, snapshot);
    if (mutations.length === 0) return { status: 'failed', error: REMOTE_DOMAINS_REFUSED };
  }

  const expectedDomainRevisions: Record<string, unknown> = {};
  for (const mutation of mutations) expectedDomainRevisions[mutation.domain] = snapshot.domainRevisions[mutation.domain];
  const applied = await client.request(
    { type: 'settings/apply', input: { expectedRevision: snapshot.revision, mutations, expectedDomainRevisions } },
    { idempotencyKey: makeKey() },
  );
  if (applied.success) return { status: 'saved', data: applied.data };
  if (applied.problem?.code === SETTINGS_REVISION_CONFLICT) {
    if (mayRetry) return saveOnce(client, wanted, makeKey, false);
    return { status: 'failed', error: SETTINGS_REVISION_CONFLICT, problem: { code: SETTINGS_REVISION_CONFLICT } };
  }
  return failure(applied.error, applied.problem);
}

function failure(error: string | undefined, problem: HostProblem | undefined): SettingsSaveResult {
  const result: SettingsSaveResult = { status: 'failed', error: error ?? 'settings save failed' };
  if (problem) result.problem = problem;
  return result;
}
