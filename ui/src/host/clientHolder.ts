import type { HostClient } from './client';

/**
 * Holds the page's one current client. Installing a new one notifies every user so they switch
 * before the old client is disposed (a remote target change replaces the client this way).
 */
export class HostClientHolder {
  private client: HostClient | null = null;
  private readonly listeners = new Set<() => void>();

  current(): HostClient | null {
    return this.client;
  }

  /** Installs `next` and disposes the client it replaces. */
  install(next: HostClient | null): void {
    const previous = this.client;
    if (previous === next) return;
    this.client = next;
    for (const listener of [...this.listeners]) listener();
    if (previous) void previous.dispose();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  snapshot = (): HostClient | null => this.client;
}
