// How handler groups are declared and looked up.
import type { HostResponse } from '../protocol';
import type { MockContext } from './context';
import type { MockCommand } from './util';

/** A handler answers with data (wrapped into a success) or a full response; it throws MockFailure to fail. */
export type CommandHandler = (command: MockCommand, ctx: MockContext) => unknown;

export interface HandlerGroup {
  name: string;
  commands: Record<string, CommandHandler>;
  /** Handlers for whole families ("theme/") after the exact names. */
  families?: Record<string, CommandHandler>;
}

export function findHandler(group: HandlerGroup, type: string): CommandHandler | undefined {
  if (Object.prototype.hasOwnProperty.call(group.commands, type)) return group.commands[type];
  if (!group.families) return undefined;
  for (const [prefix, handler] of Object.entries(group.families)) if (type.startsWith(prefix)) return handler;
  return undefined;
}

/** Marks a handler's return value as a complete response, not data. */
export function asResponse(response: HostResponse): { __response: HostResponse } {
  return { __response: response };
}

export function isWrappedResponse(value: unknown): value is { __response: HostResponse } {
  return value !== null && typeof value === 'object' && '__response' in value;
}
