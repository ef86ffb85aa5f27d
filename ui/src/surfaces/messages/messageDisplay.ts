import { createContext, useContext } from 'react';
import type { MediaReadResult } from '../../host/vocabulary/mediaRead';
import type { DocumentRequestTool } from '../../state/documentRequests';
import type { HostClientPort } from '../../state/hostPort';

/**
 * What every message of a transcript shares: the display preferences that shape its content and
 * what clicking a path in it does. The conversation column provides it once instead of passing it
 * through every turn.
 */
export interface MessageDisplay {
  codeWrap: boolean;
  projectPath: string | null;
  onOpenFile?(path: string): void;
  /** Opens a path in the document preview; `tool` is the tool call whose pill was clicked. */
  onOpenDocument?(path: string, tool?: DocumentRequestTool): void;
  /** The session the transcript shows: generated media are read from it. */
  sessionId?: string | null;
  /** Reads a session media asset (memoised); absent without a host. */
  readMedia?(sessionId: string, assetId: string): Promise<MediaReadResult | null>;
  /** The host of the transcript, for cards that look up what their run changed. */
  client?: HostClientPort | null;
}

export const MessageDisplayContext = createContext<MessageDisplay>({ codeWrap: false, projectPath: null });

export function useMessageDisplay(): MessageDisplay {
  return useContext(MessageDisplayContext);
}
