// The page's one channel for "open this path in the document preview". Whatever shows a path — a
// document chip, a file pill, the Changes panel — posts a request here; the assembly listens, shows
// the preview panel and hands it the latest request.

/** The tool call a request came from, so a read tool's recorded output can be shown first. */
export interface DocumentRequestTool {
  toolCallId: string;
  toolName: string;
  output?: string;
  truncated?: boolean;
}

export interface DocumentOpenRequest {
  /** A raw path, a `file://` URL, "remote-asset:{id}" or a display reference. */
  path: string;
  title?: string;
  relativePath?: string;
  absolutePath?: string;
  skillId?: string;
  /** A session image or video already known (it opens in the media viewer without a path lookup). */
  media?: { assetId?: string; dataUrl?: string; mimeType?: string; path?: string; byteSize?: number };
  /** Content already at hand (shown at once, labelled as coming from the current message). */
  content?: string;
  tool?: DocumentRequestTool;
  /** A missing project file may be read as a local file (default on). */
  allowLocalFileFallback?: boolean;
  /** An unreadable local file shows the copy recorded in the conversation instead. */
  transcriptFallback?: boolean;
  /** Where the request came from, for diagnostics ("chip", "tool", "changes", …). */
  origin?: string;
}

export interface PostedDocumentRequest extends DocumentOpenRequest {
  /** Grows with every request, so a listener can tell a repeated open of the same path. */
  serial: number;
}

type Listener = (request: PostedDocumentRequest) => void;

const listeners = new Set<Listener>();
let latest: PostedDocumentRequest | null = null;
let serial = 0;

/** Opens a path in the document preview panel. */
export function openDocument(request: DocumentOpenRequest): void {
  serial += 1;
  latest = { ...request, serial };
  for (const listener of [...listeners]) listener(latest);
}

/** The last request posted (the panel reads it when it mounts after the request). */
export function latestDocumentRequest(): PostedDocumentRequest | null {
  return latest;
}

export function subscribeDocumentRequests(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
