import { CLIENT_CLOSED, errorText, failedResponse } from './errorText';
import { inHostProcessOrder } from './hostProcessOrder';
import { commandTimeoutMs } from './commandRules';
import { cursorRecordSeq, isSafeNonNegativeInteger, parsePushBatch } from './pushBatch';
import type {
  CommandEnvelope,
  CommandWithId,
  HostCommand,
  HostLogLevel,
  HostMode,
  HostPush,
  HostResponse,
  SequenceGap,
} from './protocol';
import { isInShell, shellInvoke, shellListen, type Unlisten } from './shell';

/** What the live transport needs of the client that owns it. */
export interface LiveTransportOwner {
  readonly hostMock: boolean;
  getMode(): HostMode;
  setReady(ready: boolean): void;
  setMode(mode: HostMode): void;
  emit(push: HostPush): void;
  /** Sends through the client so the start-up status probe gets an id like every other command. */
  request(command: HostCommand): Promise<HostResponse>;
  clientPrincipalId(): string;
  sequenceGapHandler(): ((gap: SequenceGap) => void) | null;
}

export const LIVE_EVENTS = ['host-status', 'host-message', 'host-message-batch', 'host-log'] as const;

export function modeOf(value: unknown): HostMode {
  return value === 'rpc' ? 'rpc' : 'sdk';
}

function levelOf(value: unknown): HostLogLevel {
  return value === 'error' || value === 'warn' || value === 'info' ? value : 'info';
}

function asRecord(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/**
 * The page's side of the shell's host bridge: commands travel as envelopes in `host_request`,
 * pushes come back as shell events and are filtered by host instance and sequence so that a
 * replayed or reordered batch never reaches the subscribers twice.
 */
export class LiveTransport {
  private unlisteners: Unlisten[] = [];
  private listening = false;
  private closed = false;
  /** Whether this transport has sent `host_start`; only then is there a host of its own to stop. */
  private startSent = false;
  private hostInstanceId: string | null = null;
  private lastHostSeq = 0;

  constructor(private readonly owner: LiveTransportOwner) {}

  isListening(): boolean {
    return this.listening;
  }

  getHostInstanceId(): string | null {
    return this.hostInstanceId;
  }

  getLastHostSeq(): number {
    return this.lastHostSeq;
  }

  async start(): Promise<void> {
    if (this.closed) throw new Error(CLIENT_CLOSED);
    this.stopListeners();
    // Every listener is in place before the host starts, so no early push is lost.
    const handlers: Record<(typeof LIVE_EVENTS)[number], (payload: unknown) => void> = {
      'host-status': (payload) => this.onHostStatus(payload),
      'host-message': (payload) => this.onHostMessage(payload),
      'host-message-batch': (payload) => this.emitBatch(payload),
      'host-log': (payload) => this.onHostLog(payload),
    };
    try {
      for (const event of LIVE_EVENTS) {
        const unlisten = await shellListen(event, handlers[event]);
        this.unlisteners.push(unlisten);
        // Closed while the shell was adding it: this listener and the earlier ones go again now.
        if (this.closed) throw new Error(CLIENT_CLOSED);
      }
    } catch (error) {
      this.stopListeners();
      throw error;
    }
    this.listening = true;

    await inHostProcessOrder(() => {
      // Closed while earlier starts and stops were still settling: this transport starts nothing.
      if (this.closed) return Promise.resolve(null);
      this.startSent = true;
      return shellInvoke('host_start', { mock: this.owner.hostMock });
    });
    if (this.closed) throw new Error(CLIENT_CLOSED);

    const status = await this.owner.request({ type: 'host/status' });
    if (this.closed) throw new Error(CLIENT_CLOSED);
    if (status.success) {
      const data = asRecord(status.data) ?? {};
      const mode = modeOf(data.mode);
      this.owner.setReady(true);
      this.owner.setMode(mode);
      this.owner.emit({ type: 'host/status', mode, ready: data.ready !== false, mock: data.mock === true });
    } else {
      this.owner.setReady(false);
      this.owner.emit({ type: 'host/log', level: 'error', message: status.error ?? '' });
    }
  }

  /** For good: removes the listeners, and a start still under way stops at its next step. */
  close(): void {
    this.closed = true;
    this.stopListeners();
  }

  stopListeners(): void {
    const unlisteners = this.unlisteners;
    this.unlisteners = [];
    this.listening = false;
    for (const unlisten of unlisteners) {
      try {
        unlisten();
      } catch (error) {
        console.warn('[host] failed to remove a shell listener', error);
      }
    }
  }

  /**
   * Stops the host this transport asked the shell to start, after that start has settled, so the
   * shell never sees the stop first. A transport closed before it sent its start has nothing of
   * its own to stop.
   */
  async stopHostProcess(): Promise<void> {
    if (!isInShell()) return;
    try {
      await inHostProcessOrder(() => (this.startSent ? shellInvoke('host_stop') : Promise.resolve(null)));
    } catch (error) {
      console.warn('host_stop failed', error);
    }
  }

  async request(command: CommandWithId, idempotencyKey?: string): Promise<HostResponse> {
    const envelope: CommandEnvelope = {
      v: 1,
      command,
      clientPrincipalId: this.owner.clientPrincipalId(),
    };
    if (idempotencyKey) envelope.idempotencyKey = idempotencyKey;
    try {
      return await shellInvoke<HostResponse>('host_request', {
        command: envelope,
        timeoutMs: commandTimeoutMs(command.type, 'live'),
      });
    } catch (error) {
      return failedResponse(command.type, errorText(error), command.id);
    }
  }

  /** A sequence the host vouches for (replay done, snapshot) may only move the cursor forward. */
  adoptHostCursorFence(seq: unknown): void {
    if (isSafeNonNegativeInteger(seq) && seq > this.lastHostSeq) this.lastHostSeq = seq;
  }

  emitBatch(payload: unknown): void {
    const batch = parsePushBatch(payload);
    if (!batch) {
      console.warn('[host] ignoring malformed push batch');
      return;
    }
    const sameInstance = batch.hostInstanceId === this.hostInstanceId;
    const previousSeq = sameInstance ? this.lastHostSeq : 0;
    if (batch.throughSeq < previousSeq) {
      console.warn('[host] ignoring stale push batch', {
        hostInstanceId: batch.hostInstanceId,
        previousSeq,
        throughSeq: batch.throughSeq,
      });
      return;
    }
    if (sameInstance && previousSeq > 0 && batch.afterSeq > previousSeq) {
      const gap: SequenceGap = {
        hostInstanceId: batch.hostInstanceId,
        missedFromSeq: previousSeq + 1,
        receivedFromSeq: batch.afterSeq + 1,
      };
      console.warn('[host] push sequence gap', gap);
      const handler = this.owner.sequenceGapHandler();
      if (handler) {
        try {
          handler(gap);
        } catch (error) {
          console.error('[host] sequence gap handler failed', error);
        }
      }
    }
    for (const item of batch.items) {
      if (item.seq <= previousSeq) continue;
      if (item.push.type === 'host/status') this.applyStatus(item.push);
      this.owner.emit(item.push);
    }
    this.hostInstanceId = batch.hostInstanceId;
    this.lastHostSeq = batch.throughSeq;
  }

  private applyStatus(push: HostPush): void {
    this.owner.setReady(push.ready === true);
    this.owner.setMode(modeOf(push.mode));
  }

  private onHostStatus(payload: unknown): void {
    const state = asRecord(payload)?.state;
    if (state !== 'reconnecting' && state !== 'fatal') return;
    this.owner.setReady(false);
    this.owner.emit({ type: 'host/status', mode: this.owner.getMode(), ready: false, mock: this.owner.hostMock });
  }

  private onHostMessage(payload: unknown): void {
    const fence = cursorRecordSeq(payload, 'replay/done');
    if (fence !== null) {
      this.adoptHostCursorFence(fence);
      return;
    }
    const message = asRecord(payload);
    if (!message || typeof message.type !== 'string') return;
    // Responses resolve their requests inside the shell; one arriving here has no subscriber.
    if (message.type !== 'response') this.owner.emit(message as HostPush);
    if (message.type === 'host/status') this.applyStatus(message as HostPush);
    if (message.type === 'snapshot') this.adoptHostCursorFence(message.currentSeq);
  }

  private onHostLog(payload: unknown): void {
    const record = asRecord(payload) ?? {};
    const level = levelOf(record.level);
    const message = typeof record.message === 'string' ? record.message : String(record.message ?? '');
    this.owner.emit({ type: 'host/log', level, message });
    const write = level === 'error' ? console.error : level === 'warn' ? console.warn : console.info;
    write(`[host] ${message}`);
  }
}
