// Turns frame pushes (and, on a remote connection, the binary records that carry their bytes)
// into the one image the panel shows. Inline and binary frames meet here as JPEG bytes.
import { decodeBrowserFrame } from '../../host/remote/browserFrame';
import { base64Bytes, checkInline, isNewerFrame, readFrame, type FrameError, type FrameMeta } from './frameRules';

export interface ShownFrame extends FrameMeta {
  src: string;
}

export interface FramePipelineDeps {
  /** Makes a URL for the JPEG bytes (an object URL in the page). */
  createUrl(bytes: Uint8Array): string;
  releaseUrl(url: string): void;
  /** Resolves once the image at the URL is decoded; rejects when it cannot be. */
  decode(url: string): Promise<void>;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  onShow(frame: ShownFrame): void;
  onError(error: FrameError): void;
}

/** How long a binary frame's push waits for its bytes. */
export const PAYLOAD_WAIT_MS = 2000;

interface Waiting {
  meta: FrameMeta;
  timer: unknown;
}

export class FramePipeline {
  private latest: FrameMeta | null = null;
  private shown: ShownFrame | null = null;
  private waiting = new Map<string, Waiting>();
  /** Bytes that came before their push: one frame only. */
  private held: { frameId: string; bytes: Uint8Array } | null = null;
  /** Frames whose bytes stopped being awaited; late bytes for them are dropped. */
  private expired = new Set<string>();
  /** Raised by reset and dispose, so decodes started before are released instead of shown. */
  private epoch = 0;
  private disposed = false;

  constructor(private readonly deps: FramePipelineDeps) {}

  /** A `browser/frame` push. */
  push(raw: Record<string, unknown>): void {
    if (this.disposed) return;
    const frame = readFrame(raw);
    if (!frame) return;
    const { meta, payload } = frame;
    if (payload.kind === 'unavailable') {
      this.deps.onError(payload.reason);
      return;
    }
    if (!isNewerFrame(meta, this.latest)) return;
    this.latest = meta;
    if (payload.kind === 'inline') {
      const checked = checkInline(payload.dataUrl);
      if ('error' in checked) return this.deps.onError(checked.error);
      const bytes = base64Bytes(checked.body);
      if (!bytes) return this.deps.onError('invalid-inline');
      this.decode(meta, bytes);
      return;
    }
    const id = String(meta.frameId);
    if (this.held?.frameId === id) {
      const bytes = this.held.bytes;
      this.held = null;
      this.decode(meta, bytes);
      return;
    }
    const timer = this.deps.setTimer(() => {
      if (!this.waiting.delete(id)) return;
      this.expired.add(id);
      this.deps.onError('payload-timeout');
    }, PAYLOAD_WAIT_MS);
    this.waiting.set(id, { meta, timer });
  }

  /** The JPEG bytes of a frame, from a binary record that passed its checks. */
  bytes(frameId: string, jpeg: Uint8Array): void {
    if (this.disposed || this.expired.has(frameId)) return;
    const waiting = this.waiting.get(frameId);
    if (!waiting) {
      this.held = { frameId, bytes: jpeg };
      return;
    }
    this.waiting.delete(frameId);
    this.deps.clearTimer(waiting.timer);
    this.decode(waiting.meta, jpeg);
  }

  /** A binary record that failed its checks. */
  bytesFailed(): void {
    if (!this.disposed) this.deps.onError('decode-failed');
  }

  /** A binary record as the remote connection received it: checked, then paired with its push. */
  record(bytes: Uint8Array): void {
    const decoded = decodeBrowserFrame(bytes);
    if (decoded.ok) this.bytes(decoded.header.frameId, decoded.image);
    else this.bytesFailed();
  }

  /** A new page: nothing of the old one may show; its URLs are released. */
  reset(): void {
    this.epoch++;
    for (const waiting of this.waiting.values()) this.deps.clearTimer(waiting.timer);
    this.waiting.clear();
    this.expired.clear();
    this.held = null;
    this.latest = null;
    if (this.shown) this.deps.releaseUrl(this.shown.src);
    this.shown = null;
  }

  dispose(): void {
    this.reset();
    this.disposed = true;
  }

  private decode(meta: FrameMeta, bytes: Uint8Array): void {
    const epoch = this.epoch;
    let url: string;
    try {
      url = this.deps.createUrl(bytes);
    } catch {
      this.deps.onError('decode-failed');
      return;
    }
    this.deps.decode(url).then(
      () => {
        if (epoch !== this.epoch || this.latest !== meta) {
          this.deps.releaseUrl(url);
          return;
        }
        const previous = this.shown;
        this.shown = { ...meta, src: url };
        this.deps.onShow(this.shown);
        if (previous) this.deps.releaseUrl(previous.src);
      },
      () => {
        this.deps.releaseUrl(url);
        if (epoch === this.epoch) this.deps.onError('decode-failed');
      },
    );
  }
}

/** The page's own image machinery: object URLs and the image decoder. */
export function pageFrameDeps(): Pick<FramePipelineDeps, 'createUrl' | 'releaseUrl' | 'decode' | 'setTimer' | 'clearTimer'> {
  return {
    createUrl: (bytes) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'image/jpeg' })),
    releaseUrl: (url) => URL.revokeObjectURL(url),
    decode: (url) => {
      const image = new Image();
      image.src = url;
      return image.decode();
    },
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}
