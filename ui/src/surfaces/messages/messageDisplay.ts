import { createContext, useContext } from 'react';

/**
 * What every message of a transcript shares: the display preferences that shape its content and
 * what clicking a path in it does. The conversation column provides it once instead of passing it
 * through every turn.
 */
export interface MessageDisplay {
  codeWrap: boolean;
  projectPath: string | null;
  onOpenFile?(path: string): void;
  onOpenDocument?(path: string): void;
}

export const MessageDisplayContext = createContext<MessageDisplay>({ codeWrap: false, projectPath: null });

export function useMessageDisplay(): MessageDisplay {
  return useContext(MessageDisplayContext);
}
