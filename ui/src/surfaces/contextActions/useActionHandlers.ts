// The runners behind context actions that leave the menu: the document preview, the file manager,
// save-as, the message operations (edit, revert, fork) and side chats. Each exists only when what
// it needs exists (a host command, a runtime), so the menus never show an action that cannot run.
import { useMemo } from 'react';
import { revealLocalFileInFolder } from '../../host/localFiles';
import { openDocument } from '../../state/documentRequests';
import type { HostClientPort } from '../../state/hostPort';
import type { StateRuntime } from '../../state/runtime';
import { useSaveActions } from '../documents/saveActions';
import { composerShelf } from './composerShelf';
import { imageActionHandlers } from './imageActions';
import { requestMessageEdit } from './messageEditRequests';
import type { ActionEnv } from './runAction';

export type ActionHandlers = Omit<ActionEnv, 'shelf' | 'notify' | 'copy'>;

export interface ActionHandlerDeps {
  client: HostClientPort | null;
  runtime: StateRuntime | null;
  /** Opens a right panel tab ("review", "sideChat"). */
  openTab(kind: 'review' | 'sideChat'): void;
  /** Asks before the conversation after a message is removed. */
  confirmRevert(run: () => void): void;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export function useActionHandlers({ client, runtime, openTab, confirmRevert }: ActionHandlerDeps): ActionHandlers {
  const { saveFile, saveUrl } = useSaveActions();
  return useMemo(() => {
    const handlers: ActionHandlers = {
      openReview: () => openTab('review'),
      openPath: ({ absolutePath, relativePath, title }) => openDocument({ path: absolutePath, absolutePath, title, ...(relativePath ? { relativePath } : {}), origin: 'context-menu' }),
      reveal: (path) => revealLocalFileInFolder(path),
      saveAs: async (path) => {
        await saveFile(path);
      },
      retry: (messageId) => {
        requestMessageEdit(messageId);
      },
      ...imageActionHandlers({ shelf: composerShelf, saveFile, saveUrl }),
    };
    if (runtime) {
      handlers.truncateAfter = (messageId) =>
        new Promise<void>((resolve) => {
          // The conversation after this message goes: the transcript is cut from the next message on.
          const messages = runtime.store.getState().messages;
          const at = messages.findIndex((message) => message.id === messageId);
          const next = at >= 0 ? messages[at + 1] : undefined;
          if (!next) return resolve();
          confirmRevert(() => void runtime.branching.truncateFrom(next.id).then(() => resolve()));
        });
    }
    if (client && runtime && client.supportsCommand('session/fork')) {
      handlers.fork = async (sessionId, messageId) => {
        const response = await client.request({ type: 'session/fork', sessionId, messageId, workspaceStrategy: 'shared', messageProjection: 'tail' });
        const forked = record(response.data).sessionId;
        if (!response.success || typeof forked !== 'string') return response.error ?? 'session/fork returned no session';
        await runtime.navigator.openSession(forked);
        return null;
      };
    }
    return handlers;
  }, [client, runtime, openTab, confirmRevert, saveFile, saveUrl]);
}
