// The pet commands and the pet state that follows the runs. Packs live in a `PetPackStore`: the
// page's mock keeps them in memory, the stand-in host reads and writes folders on disk.
import type { HostPush } from '../protocol';
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import { DEFAULT_PET_ID, petRecord, type PetListEntry, type PetStateName } from './petPacks';
import { MockFailure, isRecord, optString, optStringArray } from './util';

export interface PetScanCandidate {
  sourcePath: string;
  petId: string;
  displayName: string;
  valid: boolean;
  issues: string[];
}

export interface PetPackStore {
  list(): PetListEntry[];
  activeId(): string | null;
  setActiveId(id: string | null): void;
  scan(sourcePath: string): PetScanCandidate[];
  /** Copies a valid pack into the pets folder; throws with the reasons when it is not valid. */
  install(sourcePath: string): { petId: string; path: string };
  remove(petId: string): void;
}

/** Packs that exist only in memory (the page's mock has no files to read). */
export function memoryPetStore(): PetPackStore {
  const entry = (id: string, displayName: string, source: string): PetListEntry => ({
    id,
    displayName,
    path: `~/.tavro/pets/${id}`,
    spritesheetAbsolutePath: '',
    source,
    active: false,
    valid: true,
    issues: [],
  });
  const packs: PetListEntry[] = [entry(DEFAULT_PET_ID, 'Tavro', 'bundled'), entry('pixel', 'Pixel', 'local')];
  let active: string | null = DEFAULT_PET_ID;
  const nameOf = (path: string) => path.replace(/\/+$/, '').split('/').pop() ?? path;
  return {
    list: () => packs.map((p) => ({ ...p, active: p.id === active })),
    activeId: () => active,
    setActiveId: (id) => {
      active = id;
    },
    scan: (sourcePath) => [{ sourcePath, petId: nameOf(sourcePath).toLowerCase(), displayName: nameOf(sourcePath), valid: true, issues: [] }],
    install: (sourcePath) => {
      const id = nameOf(sourcePath).toLowerCase();
      if (!id) throw new MockFailure('sourcePath is required');
      if (packs.some((p) => p.id === id)) throw new MockFailure(`${id} is already installed`);
      packs.push(entry(id, nameOf(sourcePath), 'local'));
      return { petId: id, path: `~/.tavro/pets/${id}` };
    },
    remove: (petId) => {
      const at = packs.findIndex((p) => p.id === petId);
      if (at >= 0) packs.splice(at, 1);
    },
  };
}

interface PetsState {
  store: PetPackStore;
  state: PetStateName;
  activity: Record<string, unknown> | undefined;
  /** Runs seen running, so the pet goes back to idle only when none is left. */
  running: Set<string>;
  /** The run's own phase, shown while none of its tools runs. */
  phaseActivity: Record<string, unknown> | undefined;
  /** Tools that have started and not ended, by tool call id; the latest one is what the pet shows. */
  tools: Map<string, { runId: string; activity: Record<string, unknown> }>;
}

/** More tools than this running at once are not worth remembering for a bubble. */
const MAX_TRACKED_TOOLS = 32;

function petsState(ctx: MockContext): PetsState {
  return ctx.group<PetsState>('pets', () => ({ store: memoryPetStore(), state: 'idle', activity: undefined, running: new Set(), phaseActivity: undefined, tools: new Map() }));
}

export function usePetStore(ctx: MockContext, store: PetPackStore): void {
  petsState(ctx).store = store;
}

function activeEntry(state: PetsState): PetListEntry | null {
  const id = state.store.activeId();
  return state.store.list().find((p) => p.id === id && p.valid) ?? null;
}

function currentPet(state: PetsState): Record<string, unknown> | null {
  const entry = activeEntry(state);
  return entry ? petRecord(entry, state.state, state.activity) : null;
}

function publish(ctx: MockContext): void {
  ctx.emit({ type: 'pet/state', pet: currentPet(petsState(ctx)) });
}

const WAITING_PHASES = new Set(['waiting-permission']);

/** What the pet says of a tool that has started: its name, its verb and what it works on. */
function toolActivity(event: Record<string, unknown>): Record<string, unknown> {
  const presentation = isRecord(event.presentation) ? event.presentation : {};
  const args = isRecord(event.args) ? event.args : {};
  const targets = Array.isArray(presentation.targetPaths) ? presentation.targetPaths.filter((p): p is string => typeof p === 'string') : [];
  const detail = targets[0] ?? (typeof args.path === 'string' ? args.path : typeof presentation.summary === 'string' ? presentation.summary : '');
  const activity: Record<string, unknown> = { phase: 'tool-running' };
  if (typeof event.toolName === 'string') activity.toolName = event.toolName;
  if (typeof presentation.actionVerb === 'string' && presentation.actionVerb) activity.actionVerb = presentation.actionVerb;
  if (detail) activity.detail = detail;
  return activity;
}

function lastRunningTool(state: PetsState): Record<string, unknown> | undefined {
  let last: Record<string, unknown> | undefined;
  for (const entry of state.tools.values()) last = entry.activity;
  return last;
}

/** Follows the tools of the runs: the latest one still running is the pet's activity. */
function observeTool(state: PetsState, push: HostPush): boolean {
  const event = isRecord(push.event) ? push.event : null;
  if (!event || typeof event.runId !== 'string' || typeof event.toolCallId !== 'string') return false;
  if (!state.running.has(event.runId)) return false;
  if (event.type === 'tool/start') {
    state.tools.delete(event.toolCallId);
    state.tools.set(event.toolCallId, { runId: event.runId, activity: toolActivity(event) });
    while (state.tools.size > MAX_TRACKED_TOOLS) state.tools.delete(state.tools.keys().next().value as string);
    return true;
  }
  if (event.type === 'tool/end') return state.tools.delete(event.toolCallId);
  return false;
}

function forgetTools(state: PetsState, runId: string): void {
  for (const [id, entry] of state.tools) if (entry.runId === runId) state.tools.delete(id);
}

/**
 * Moves the pet with the runs: running while one works (saying which tool runs, if one does),
 * waiting on a permission, review or failed at the end.
 */
export function observePetActivity(ctx: MockContext, push: HostPush): void {
  const state = petsState(ctx);
  let next: PetStateName = state.state;
  if (push.type === 'event') {
    if (!observeTool(state, push)) return;
  } else if (push.type === 'run/updated' || push.type === 'run/terminal') {
    const run = isRecord(push.run) ? push.run : null;
    if (!run || typeof run.runId !== 'string') return;
    const phase = typeof run.phase === 'string' ? run.phase : '';
    if (push.type === 'run/terminal' || phase === 'finished') {
      if (!state.running.delete(run.runId) && push.type === 'run/terminal') return;
      forgetTools(state, run.runId);
      if (state.running.size > 0) return;
      next = run.status === 'completed' ? 'review' : run.status === 'failed' ? 'failed' : 'idle';
      state.phaseActivity = undefined;
      state.tools.clear();
    } else {
      state.running.add(run.runId);
      next = WAITING_PHASES.has(phase) ? 'waiting' : 'running';
      state.phaseActivity = { phase, ...(typeof run.phaseDetail === 'string' && run.phaseDetail ? { detail: run.phaseDetail } : {}) };
    }
  } else {
    return;
  }
  // A permission asked for outranks the tool that waits on it.
  const activity = next === 'waiting' || next === 'review' || next === 'failed' || next === 'idle' ? state.phaseActivity : (lastRunningTool(state) ?? state.phaseActivity);
  if (next === state.state && JSON.stringify(activity) === JSON.stringify(state.activity)) return;
  state.state = next;
  state.activity = activity;
  publish(ctx);
}

const REGISTRY = [
  { petId: 'fox', displayName: 'Fox', description: 'A small fox', version: '1.0.0', location: 'https://example.invalid/pets/fox.zip', sha256: 'a'.repeat(64), sizeBytes: 48_128 },
  { petId: 'owl', displayName: 'Owl', description: 'A sleepy owl', version: '0.3.0', location: '', sha256: '', sizeBytes: 0 },
];

export const petCommands: Record<string, CommandHandler> = {
  'pet/list': (_command, ctx) => {
    const state = petsState(ctx);
    return { pets: state.store.list(), activePetId: state.store.activeId() };
  },
  'pet/get-active': (_command, ctx) => ({ pet: currentPet(petsState(ctx)) }),
  'pet/set-active': (command, ctx) => {
    const state = petsState(ctx);
    const petId = optString(command, 'petId');
    const entry = state.store.list().find((p) => p.id === petId);
    if (!entry) throw new MockFailure(`unknown pet ${petId ?? ''}`.trimEnd());
    if (!entry.valid) throw new MockFailure(`pet ${entry.id} is not valid: ${entry.issues.join('; ')}`);
    state.store.setActiveId(entry.id);
    const pet = currentPet(state);
    ctx.emit({ type: 'pet/state', pet });
    return { pet };
  },
  'pet/delete': (command, ctx) => {
    const state = petsState(ctx);
    const petId = optString(command, 'petId');
    const entry = state.store.list().find((p) => p.id === petId);
    if (!entry) throw new MockFailure(`unknown pet ${petId ?? ''}`.trimEnd());
    if (entry.source === 'bundled') throw new MockFailure(`${entry.id} is bundled and cannot be removed`);
    state.store.remove(entry.id);
    if (state.store.activeId() !== entry.id) return { deleted: entry.id };
    const fallback = state.store.list().find((p) => p.id === DEFAULT_PET_ID && p.valid) ?? state.store.list().find((p) => p.valid) ?? null;
    state.store.setActiveId(fallback?.id ?? null);
    const pet = currentPet(state);
    ctx.emit({ type: 'pet/state', pet });
    return { deleted: entry.id, fallbackPet: pet };
  },
  'pet/scan-local': (command, ctx) => {
    const sourcePath = optString(command, 'sourcePath');
    if (!sourcePath) throw new MockFailure('sourcePath is required');
    return { sourcePath, candidates: petsState(ctx).store.scan(sourcePath) };
  },
  'pet/install-local': (command, ctx) => {
    const sourcePath = optString(command, 'sourcePath');
    if (!sourcePath) throw new MockFailure('sourcePath is required');
    return petsState(ctx).store.install(sourcePath);
  },
  'pet/install-local-batch': (command, ctx) => {
    const store = petsState(ctx).store;
    const installed: { petId: string; source: string; path: string }[] = [];
    const failed: { sourcePath: string; error: string }[] = [];
    for (const sourcePath of optStringArray(command, 'sourcePaths')) {
      try {
        const done = store.install(sourcePath);
        installed.push({ ...done, source: sourcePath });
      } catch (error) {
        failed.push({ sourcePath, error: error instanceof Error ? error.message : String(error) });
      }
    }
    return { installed, failed };
  },
  'pet/store-query': (command) => {
    const input = isRecord(command.query) ? command.query : {};
    const query = (typeof input.query === 'string' ? input.query : '').toLowerCase();
    return { results: REGISTRY.filter((r) => r.displayName.toLowerCase().includes(query) || r.petId.includes(query)).map((r) => ({ ...r, installed: false })) };
  },
  'pet/install-registry': (command) => {
    const url = optString(command, 'url');
    if (!url) throw new MockFailure('url is required');
    throw new MockFailure('the pet registries cannot be reached from this host');
  },
  // Registry installs fail at once here, so there is never one left to cancel.
  'pet/cancel': (command) => ({ requestId: optString(command, 'requestId') ?? null, cancelled: false, reason: 'not-running' }),
};
