import type { CommandWithId, HostCapabilities, HostMode, HostPush, HostResponse, RemoteHostTarget } from './protocol';

export const TARGET_NOT_CONFIGURED = 'Remote Host target is not configured';

/** What the client needs of the WebSocket protocol client behind the `remote` transport. */
export interface RemoteHostConnection {
  /** Resolves once the host's hello arrived. */
  connect(): Promise<void>;
  request(command: CommandWithId, options: { timeoutMs: number; idempotencyKey?: string }): Promise<HostResponse>;
  close(): void;
  isOpen(): boolean;
  capabilities(): HostCapabilities | undefined;
  hostInstanceId(): string | null;
  updateSubscriptions(sessionIds: string[]): Promise<void>;
  /** The target as this connection presents itself: its endpoint and the token it was admitted with. */
  presentedTarget(): RemoteHostTarget | null;
  subscribeBinary(listener: (bytes: Uint8Array) => void): () => void;
}

export interface RemoteConnectionHooks {
  emit(push: HostPush): void;
  setReady(ready: boolean): void;
  setMode(mode: HostMode): void;
}

export type RemoteConnectionFactory = (target: RemoteHostTarget, hooks: RemoteConnectionHooks) => RemoteHostConnection;

/**
 * The page's current remote connection as a target test sees it, so that testing the target
 * already connected asks that connection instead of opening another.
 */
export interface LiveRemoteTarget {
  target: RemoteHostTarget;
  ready: boolean;
  requestStatus(): Promise<HostResponse>;
  hostInstanceId(): string | null;
}
