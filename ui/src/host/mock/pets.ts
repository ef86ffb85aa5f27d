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
}

function petsState(ctx: MockContext): PetsState {
  return ctx.group<PetsState>('pets', () => ({ store: memoryPetStore(), state: 'idle', activity: undefined, running: new Set() }));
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

/** Moves the pet with the runs: running while one works, waiting on a permission, review or failed at the end. */
export function observePetActivity(ctx: MockContext, push: HostPush): void {
  if (push.type !== 'run/updated' && push.type !== 'run/terminal') return;
  const run = isRecord(push.run) ? push.run : null;
  if (!run || typeof run.runId !== 'string') return;
  const state = petsState(ctx);
  const phase = typeof run.phase === 'string' ? run.phase : '';
  let next: PetStateName = state.state;
  let activity: Record<string, unknown> | undefined = state.activity;
  if (push.type === 'run/terminal' || phase === 'finished') {
    if (!state.running.delete(run.runId) && push.type === 'run/terminal') return;
    if (state.running.size > 0) return;
    next = run.status === 'completed' ? 'review' : run.status === 'failed' ? 'failed' : 'idle';
    activity = undefined;
  } else {
    state.running.add(run.runId);
    next = WAITING_PHASES.has(phase) ? 'waiting' : 'running';
    activity = { phase, ...(typeof run.phaseDetail === 'string' && run.phaseDetail ? { detail: run.phaseDetail } : {}) };
  }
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
