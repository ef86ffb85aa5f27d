// The mock host: answers host commands from in-memory state and emits the
// pushes a real host would. Environment-neutral (no DOM, no global timers) so
// the page's mock transport and the stand-in host process share it.
import type { HostCommand, HostMode, HostPush, HostResponse } from '../protocol';
import { authGroup } from './auth';
import { createMockRuntime } from './context';
import type { MockClock } from './context';
import { contextGet } from './contextSimulator';
import { findHandler } from './handlers';
import type { CommandHandler, HandlerGroup } from './handlers';
import { HANDLER_GROUPS } from './groups';
import { startNextQueuedTurn } from './queue';
import { observePetActivity, usePetStore, type PetPackStore } from './pets';
import { seedSessions } from './sessionList';
import { voiceGroup } from './voice';
import { MockFailure, cloneJson, errorText, failed, ok } from './util';
import type { MockCommand } from './util';
import type { MockRunRecord, MockSession } from './records';

export type ExtraHandler = (command: HostCommand & { id: string }) => HostResponse | undefined | Promise<HostResponse | undefined>;

export interface MockHostBackendOptions {
  emit(push: HostPush): void;
  getMode(): HostMode;
  clock: MockClock;
  random?: () => number;
}

export interface MockHostBackend {
  handle(command: HostCommand & { id: string }): Promise<HostResponse>;
  clear(): void;
  addHandler(handler: ExtraHandler): () => void;
  seedSessions(count: number): void;
  /** Where the pet packs come from (the page's mock keeps a few in memory). */
  usePetStore(store: PetPackStore): void;
  diagnostics(): Record<string, unknown>;
}

const contextGroup: HandlerGroup = {
  name: 'context simulator',
  commands: { 'session/context-get': (command, ctx) => contextGet(ctx, command) },
};

/** Lookup order: account commands, context simulator, the main groups, voice. */
const ORDERED_GROUPS: HandlerGroup[] = [authGroup, contextGroup, ...HANDLER_GROUPS, voiceGroup];

/** The context references the newest user message carried, for page tests that check a prompt. */
function lastPromptContextRefs(sessions: Iterable<MockSession>): unknown[] | null {
  let newest: { at: string; refs: unknown[] } | null = null;
  for (const session of sessions)
    for (const message of session.transcript)
      if (message.role === 'user' && (!newest || message.createdAt >= newest.at)) newest = { at: message.createdAt, refs: message.contextRefs ?? [] };
  return newest?.refs ?? null;
}

/** The model and options of the most recently started run, for page tests that check a prompt. */
function lastRunOptions(runs: Map<string, MockRunRecord>): Record<string, unknown> | null {
  const run = [...runs.values()].at(-1);
  return run ? { model: run.model ?? null, thinkingLevel: run.thinkingLevel ?? null, permissionPreset: run.permissionPreset ?? null } : null;
}

export function lookupHandler(type: string): CommandHandler | undefined {
  for (const group of ORDERED_GROUPS) {
    const handler = findHandler(group, type);
    if (handler) return handler;
  }
  return undefined;
}

export function createMockHostBackend(options: MockHostBackendOptions): MockHostBackend {
  // The pet follows the runs: every push the backend sends is shown to the pet activity as well.
  const runtime = createMockRuntime({
    ...options,
    emit: (push) => {
      options.emit(push);
      observePetActivity(ctx, push);
    },
  });
  const ctx = runtime.ctx;
  runtime.setAfterRunEnded((sessionId) => startNextQueuedTurn(ctx, sessionId));
  const extraHandlers: ExtraHandler[] = [];

  async function dispatch(command: MockCommand): Promise<HostResponse> {
    for (const extra of [...extraHandlers]) {
      const answer = await extra(command);
      if (answer) return { ...answer, type: 'response', command: command.type, id: command.id };
    }
    const handler = lookupHandler(command.type);
    if (!handler) return failed(command, `mock client does not implement ${command.type}`);
    try {
      const value = await handler(command, ctx);
      // Answers are plain copies, as if they had crossed the wire.
      return ok(command, cloneJson(value ?? {}));
    } catch (error) {
      return error instanceof MockFailure ? failed(command, error.message, error.problem) : failed(command, errorText(error));
    }
  }

  return {
    async handle(command) {
      const type = typeof command.type === 'string' ? command.type : '';
      const counts = ctx.state.commandCounts;
      counts.set(type, (counts.get(type) ?? 0) + 1);
      try {
        return await dispatch({ ...command, type });
      } catch (error) {
        // An extra handler that throws still yields one response.
        return failed({ ...command, type }, errorText(error));
      }
    },
    clear() {
      runtime.reset();
    },
    addHandler(handler) {
      extraHandlers.push(handler);
      return () => {
        const index = extraHandlers.indexOf(handler);
        if (index >= 0) extraHandlers.splice(index, 1);
      };
    },
    seedSessions(count) {
      seedSessions(ctx, count);
    },
    usePetStore(store) {
      usePetStore(ctx, store);
    },
    diagnostics() {
      const state = ctx.state;
      return {
        sessionListCount: state.listCounters.list,
        sessionListPageCount: state.listCounters.listPage,
        commandCounts: Object.fromEntries(state.commandCounts),
        sessionCount: state.sessions.size,
        activeRunCount: state.activeRunBySession.size,
        streamingRunIds: [...state.streams.keys()],
        lastRunOptions: lastRunOptions(state.runs),
        lastPromptContextRefs: lastPromptContextRefs(state.sessions.values()),
        lastArtifactHost: state.lastArtifactHost,
      };
    },
  };
}
