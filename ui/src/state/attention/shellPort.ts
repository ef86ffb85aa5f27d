// The native side of attention: notifications, activation and the window's badge.
import { isInShell, shellInvoke, shellListen, type Unlisten } from '../../host/shell';

export interface AttentionDeliverInput {
  identifier: string;
  threadId: string;
  title: string;
  body: string;
  sessionId: string;
  attentionKey: string;
  sound: boolean;
}

export interface AttentionCapabilities {
  nativeCenter: boolean;
  clickActivation: boolean;
  authorizationReliable: boolean;
}

export interface Activation {
  sessionId: string;
  attentionKey: string;
}

export interface AttentionShell {
  capabilities(): Promise<AttentionCapabilities>;
  authorizationStatus(): Promise<string>;
  requestAuthorization(): Promise<string>;
  deliver(input: AttentionDeliverInput): Promise<string>;
  removeDelivered(identifiers: string[]): Promise<void>;
  takePendingActivation(): Promise<unknown>;
  openSystemSettings(): Promise<void>;
  listenActivate(handler: (payload: unknown) => void): Promise<Unlisten>;
  setBadge(badge: string | null): Promise<void>;
  requestUserAttention(): Promise<void>;
}

const NO_CAPABILITIES: AttentionCapabilities = { nativeCenter: false, clickActivation: false, authorizationReliable: false };

/** Outside the desktop shell the same interface answers locally: nothing is supported. */
export const browserAttentionShell: AttentionShell = {
  capabilities: async () => NO_CAPABILITIES,
  authorizationStatus: async () => 'unsupported',
  requestAuthorization: async () => 'unsupported',
  deliver: async () => 'unsupported',
  removeDelivered: async () => {},
  takePendingActivation: async () => null,
  openSystemSettings: async () => {},
  listenActivate: async () => () => {},
  setBadge: async () => {},
  requestUserAttention: async () => {},
};

function bool(value: unknown): boolean {
  return value === true;
}

export const desktopAttentionShell: AttentionShell = {
  async capabilities() {
    const raw = (await shellInvoke<Record<string, unknown> | null>('attention_capabilities')) ?? {};
    return { nativeCenter: bool(raw.nativeCenter), clickActivation: bool(raw.clickActivation), authorizationReliable: bool(raw.authorizationReliable) };
  },
  authorizationStatus: async () => String(await shellInvoke('attention_authorization_status')),
  requestAuthorization: async () => String(await shellInvoke('attention_request_authorization')),
  deliver: async (input) => String(await shellInvoke('attention_deliver', { input })),
  removeDelivered: async (identifiers) => {
    await shellInvoke('attention_remove_delivered', { identifiers });
  },
  takePendingActivation: () => shellInvoke('attention_take_pending_activation'),
  openSystemSettings: async () => {
    await shellInvoke('attention_open_system_settings');
  },
  listenActivate: (handler) => shellListen('attention://activate', handler),
  async setBadge(badge) {
    if (badge === null) await shellInvoke('window_set_badge_count', {});
    else if (/^\d+$/.test(badge)) await shellInvoke('window_set_badge_count', { count: Number(badge) });
    else {
      await shellInvoke('window_set_badge_count', { count: 99 });
      await shellInvoke('window_set_badge_label', { label: badge });
    }
  },
  requestUserAttention: async () => {
    await shellInvoke('window_request_user_attention', { critical: false });
  },
};

export function defaultAttentionShell(): AttentionShell {
  return isInShell() ? desktopAttentionShell : browserAttentionShell;
}

const ACTIVATION_FIELD = /^[A-Za-z0-9:_-]{1,128}$/;

/** An activation from the shell, or null when either field is missing or malformed. */
export function parseActivation(payload: unknown): Activation | null {
  if (!payload || typeof payload !== 'object') return null;
  const { sessionId, attentionKey } = payload as Record<string, unknown>;
  if (typeof sessionId !== 'string' || typeof attentionKey !== 'string') return null;
  if (!ACTIVATION_FIELD.test(sessionId) || !ACTIVATION_FIELD.test(attentionKey)) return null;
  return { sessionId, attentionKey };
}
