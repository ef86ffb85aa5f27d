import type { ShellBridge, ShellEvent } from '../../src/host/shell';

type Handler = (event: ShellEvent) => void;
type CommandHandler = (args: Record<string, unknown> | undefined) => unknown;

/** A stand-in for the bridge the shell injects: records every call and lets a test fire events. */
export class FakeShell {
  /** Every listen, unlisten and invoke, in order, as "listen:host-log", "invoke:host_start", ... */
  readonly log: string[] = [];
  readonly invocations: { command: string; args: Record<string, unknown> | undefined }[] = [];
  private readonly handlers = new Map<string, Set<Handler>>();
  private readonly commands = new Map<string, CommandHandler>();

  constructor() {
    this.on('host_start', () => null);
    this.on('host_stop', () => null);
    this.on('host_request', (args) => {
      const envelope = args?.command as { command: { type: string; id: string } };
      return { type: 'response', command: envelope.command.type, id: envelope.command.id, success: true, data: {} };
    });
  }

  /** Sets what a shell command answers; a thrown error becomes the promise's rejection. */
  on(command: string, handler: CommandHandler): this {
    this.commands.set(command, handler);
    return this;
  }

  fire(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler({ event, payload });
  }

  listenerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  requests(): { command: { v: number; command: Record<string, unknown>; idempotencyKey?: string; clientPrincipalId: string }; timeoutMs: number }[] {
    return this.invocations.filter((call) => call.command === 'host_request').map((call) => call.args as never);
  }

  bridge(): ShellBridge {
    return {
      label: 'main',
      platform: 'linux',
      // Like the real bridge, a failing command rejects with the error text itself, not an Error.
      invoke: async (command, args) => {
        this.log.push(`invoke:${command}`);
        this.invocations.push({ command, args });
        const handler = this.commands.get(command);
        if (!handler) throw `unknown command ${command}`;
        try {
          return handler(args);
        } catch (error) {
          throw error instanceof Error ? error.message : error;
        }
      },
      listen: async (event, handler) => {
        this.log.push(`listen:${event}`);
        const set = this.handlers.get(event) ?? new Set<Handler>();
        set.add(handler);
        this.handlers.set(event, set);
        return () => {
          this.log.push(`unlisten:${event}`);
          set.delete(handler);
        };
      },
      emit: () => undefined,
      emitTo: () => undefined,
    };
  }

  install(): this {
    window.__TAVRO__ = this.bridge();
    return this;
  }

  static uninstall(): void {
    delete window.__TAVRO__;
  }
}
