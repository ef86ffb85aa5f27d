// How handler groups are declared and looked up.
import type { MockContext } from './context';
import type { MockCommand } from './util';

/** A handler answers with the data of a success; it throws MockFailure to fail. */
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
