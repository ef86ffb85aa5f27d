// The host's side of the line protocol: one command per stdin line (a plain
// command or a command envelope), one response per command, pushes in batches.
import os from 'node:os';

import type { HostCommand, HostPush, HostResponse } from '../../ui/src/host/protocol.ts';
import { createMockHostBackend, type MockHostBackend } from '../../ui/src/host/mock/backend.ts';
import { IdempotencyLedger } from './idempotency.ts';
import { filePetStore } from './pet_store.ts';
import { PushBatcher, type PushBatch } from './push_batcher.ts';
import { authorizeTerminal } from './terminal_authorization.ts';

export interface HostServerOptions {
  mock: boolean;
  hostInstanceId: string;
  writeLine(record: unknown): void;
  log(message: string): void;
  homeDir?: string;
  /** How many pushes are kept for replay (tests make it small). */
  replayLimit?: number;
}

export class HostServer {
  private readonly backend: MockHostBackend;
  private readonly batcher: PushBatcher;
  private readonly ledger = new IdempotencyLedger();
  private generatedIds = 0;

  constructor(private readonly options: HostServerOptions) {
    this.batcher = new PushBatcher(options.hostInstanceId, (batch: PushBatch) => options.writeLine(batch), undefined, options.replayLimit);
    this.backend = createMockHostBackend({
      emit: (push: HostPush) => this.batcher.push(push),
      getMode: () => 'sdk',
      clock: {
        now: () => Date.now(),
        setTimeout: (fn, ms) => setTimeout(fn, ms),
        clearTimeout: (handle) => clearTimeout(handle as NodeJS.Timeout),
      },
    });
    this.backend.usePetStore(filePetStore(options.homeDir ?? os.homedir()));
  }

  /** Handles one stdin line. Never throws: bad lines are reported on stderr only. */
  async handleLine(line: string): Promise<void> {
    const text = line.trim();
    if (text === '') return;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch (err) {
      this.options.log(`ignoring invalid JSON line: ${(err as Error).message}`);
      return;
    }
    const parsed = unwrap(value);
    if (!parsed) {
      this.options.log('ignoring a line that is neither a command nor a command envelope');
      return;
    }
    const { command, idempotencyKey } = parsed;
    this.options.writeLine(await this.handleCommand(command, idempotencyKey));
  }

  /**
   * Runs one command (once per idempotency key) and answers it with its id. Pushes the command
   * caused go out before its answer, as a real host writes them.
   */
  async handleCommand(command: HostCommand, idempotencyKey?: string): Promise<HostResponse> {
    const id = typeof command.id === 'string' ? command.id : `host-${++this.generatedIds}`;
    const withId = { ...command, id };
    const execute = () => this.execute(withId);
    const response = idempotencyKey ? await this.ledger.run(idempotencyKey, withId, execute) : await execute();
    this.batcher.flush();
    return { ...response, type: 'response', id, command: command.type };
  }

  /** The push stream every client reads: line protocol and WebSocket share its sequence. */
  get pushes(): PushBatcher {
    return this.batcher;
  }

  /** The data of a status answer, for the WebSocket hello and snapshots. */
  async statusData(): Promise<Record<string, unknown>> {
    const answer = await this.status({ type: 'host/status', id: `host-internal-${++this.generatedIds}` });
    return answer.success && answer.data && typeof answer.data === 'object' ? (answer.data as Record<string, unknown>) : { ...this.statusFields() };
  }

  private async execute(command: HostCommand & { id: string }): Promise<HostResponse> {
    try {
      switch (command.type) {
        case 'host/status':
          return await this.status(command);
        case 'mcp/status':
          // The stand-in host runs no MCP servers of its own.
          return this.respond(command, true, { servers: [] });
        case 'project/authorize-terminal':
          return await this.authorizeTerminal(command);
        default:
          return await this.backend.handle(command);
      }
    } catch (err) {
      return { type: 'response', command: command.type, id: command.id, success: false, error: String((err as Error)?.message ?? err) };
    }
  }

  /**
   * The shared backend's status (capabilities, the general workspace) with what only this process
   * knows: whether it was started as a mock, its instance id and its push cursor.
   */
  private async status(command: HostCommand & { id: string }): Promise<HostResponse> {
    const answer = await this.backend.handle(command);
    if (!answer.success) return answer;
    return this.respond(command, true, { ...(answer.data as Record<string, unknown>), ...this.statusFields(), currentSeq: this.batcher.currentSeq });
  }

  private statusFields(): { mode: 'sdk'; ready: true; mock: boolean; hostInstanceId: string } {
    return { mode: 'sdk', ready: true, mock: this.options.mock, hostInstanceId: this.options.hostInstanceId };
  }

  /**
   * Says that this process is ready. A page that saw the previous host die waits for exactly this
   * push before it sends again, so a host started after a crash must send it on its own.
   */
  announceReady(): void {
    this.batcher.push({ type: 'host/status', ...this.statusFields() });
  }

  private async authorizeTerminal(command: HostCommand & { id: string }): Promise<HostResponse> {
    const projects = await this.openProjectPaths();
    const decision = authorizeTerminal(
      { cwd: command.cwd, projectPath: command.projectPath },
      this.options.homeDir ?? os.homedir(),
      projects,
    );
    return decision.success
      ? this.respond(command, true, { cwd: decision.cwd })
      : { type: 'response', command: command.type, id: command.id, success: false, error: decision.error };
  }

  private async openProjectPaths(): Promise<string[]> {
    const answer = await this.backend.handle({ type: 'project/list', id: `host-internal-${++this.generatedIds}` });
    const data = answer.success ? (answer.data as unknown) : undefined;
    const list = Array.isArray(data) ? data : Array.isArray((data as { projects?: unknown })?.projects) ? (data as { projects: unknown[] }).projects : [];
    return list
      .map((entry) => (entry && typeof entry === 'object' ? (entry as { path?: unknown }).path : undefined))
      .filter((p): p is string => typeof p === 'string' && p !== '');
  }

  private respond(command: HostCommand & { id: string }, success: boolean, data: unknown): HostResponse {
    return { type: 'response', command: command.type, id: command.id, success, data };
  }

  dispose(): void {
    this.batcher.flush();
    this.backend.clear();
  }
}

/** A plain command, or a command envelope ({"v": 1, "command": {...}, "idempotencyKey"?}). */
export function unwrap(value: unknown): { command: HostCommand; idempotencyKey?: string } | null {
  if (!isObject(value)) return null;
  if (value.v === 1 && isObject(value.command)) {
    const command = value.command;
    if (typeof command.type !== 'string') return null;
    const key = typeof value.idempotencyKey === 'string' && value.idempotencyKey.trim() !== '' ? value.idempotencyKey.trim() : undefined;
    return { command: command as HostCommand, idempotencyKey: key };
  }
  if (typeof value.type !== 'string') return null;
  return { command: value as HostCommand };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
