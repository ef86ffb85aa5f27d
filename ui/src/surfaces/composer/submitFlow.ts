// What one press of Send does about the composer's attachments before anything reaches the host:
// wait for saves, retry failed saves once on its own, ask the user, or warn about a text-only model.

export type AttachmentStatus = 'queued' | 'saving' | 'ready' | 'error';

export interface SubmitAttachment {
  status: AttachmentStatus;
  mimeType: string;
  /** The save can be tried again: the picked bytes are still here and the failure was not the size limit. */
  retryable: boolean;
  /** Already retried on its own by an earlier press of Send. */
  autoRetried: boolean;
}

export interface VisionGate {
  /** Whether the selected model takes images; null when nobody knows. */
  modelAcceptsImages: boolean | null;
  delegationEnabled: boolean;
  /** The user wants to be warned before sending images to a text-only model. */
  warnTextOnly: boolean;
}

export interface SubmitSituation {
  hasText: boolean;
  hasContextRefs: boolean;
  attachments: SubmitAttachment[];
  /** The text is a slash command the page handles itself (it takes no attachments). */
  isCommand: boolean;
  /** The failed saves were just retried as part of this send. */
  afterRetry: boolean;
  vision: VisionGate;
  /** The user already confirmed sending images to a text-only model. */
  visionConfirmed: boolean;
}

export type SubmitStep =
  | { kind: 'nothing' }
  /** Saves are still running: the send waits for the user to press again. */
  | { kind: 'wait' }
  | { kind: 'command' }
  /** Retry every failed save, then decide again with `afterRetry`. */
  | { kind: 'retry-then-send' }
  /** "Some attachments failed to save": retry and send, send without them, or go back. */
  | { kind: 'ask-failed'; failed: number; retryable: number }
  /** Saves failed again after a retry: the composer keeps everything and says so. */
  | { kind: 'still-failing'; failed: number }
  | { kind: 'confirm-vision' }
  | { kind: 'send' };

export function isImageType(mimeType: string): boolean {
  return mimeType.startsWith('image/');
}

export function needsVisionConfirm(attachments: readonly Pick<SubmitAttachment, 'mimeType' | 'status'>[], vision: VisionGate): boolean {
  const image = attachments.some((a) => a.status !== 'error' && isImageType(a.mimeType));
  return image && vision.modelAcceptsImages === false && !vision.delegationEnabled && vision.warnTextOnly;
}

/** The next step of a send; the caller acts on it and, after a retry or a confirmation, asks again. */
export function decideSubmit(situation: SubmitSituation): SubmitStep {
  const { attachments } = situation;
  const failed = attachments.filter((a) => a.status === 'error');
  const usable = attachments.length - failed.length;
  if (situation.isCommand && usable === 0) return { kind: 'command' };
  if (!situation.hasText && attachments.length === 0 && !situation.hasContextRefs) return { kind: 'nothing' };
  if (attachments.some((a) => a.status === 'queued' || a.status === 'saving')) return { kind: 'wait' };
  if (failed.length > 0) {
    if (situation.afterRetry) return { kind: 'still-failing', failed: failed.length };
    const retryable = failed.filter((a) => a.retryable).length;
    // A retry comes first, once: most failures are a host that was briefly away.
    if (retryable === failed.length && failed.every((a) => !a.autoRetried)) return { kind: 'retry-then-send' };
    return { kind: 'ask-failed', failed: failed.length, retryable };
  }
  if (!situation.visionConfirmed && needsVisionConfirm(attachments, situation.vision)) return { kind: 'confirm-vision' };
  return { kind: 'send' };
}

/** The key and parameters of the notice for attachments that still fail. */
export function stillFailingText(failed: number): { key: 'oneFailed' | 'manyFailed'; params?: { n: number } } {
  return failed === 1 ? { key: 'oneFailed' } : { key: 'manyFailed', params: { n: failed } };
}

/** Reads whether a model record says it takes images; the fields differ between providers and hosts. */
export function modelAcceptsImages(model: unknown): boolean | null {
  if (!model || typeof model !== 'object') return null;
  const record = model as Record<string, unknown>;
  for (const key of ['supportsImages', 'vision', 'supportsVision']) {
    if (typeof record[key] === 'boolean') return record[key];
  }
  for (const key of ['input', 'inputModalities', 'modalities']) {
    const value = record[key];
    if (Array.isArray(value)) return value.includes('image');
  }
  const capabilities = record.capabilities;
  if (capabilities && typeof capabilities === 'object' && capabilities !== model) return modelAcceptsImages(capabilities);
  return null;
}

/** Vision delegation and the warning preference from the host configuration; warn unless told not to. */
export function visionSettingsOf(config: unknown): Pick<VisionGate, 'delegationEnabled' | 'warnTextOnly'> {
  const domain = config && typeof config === 'object' ? (config as Record<string, unknown>).visionDelegation : undefined;
  const settings = domain && typeof domain === 'object' ? (domain as Record<string, unknown>) : {};
  return {
    delegationEnabled: settings.enabled === true,
    warnTextOnly: settings.warnTextOnlyModel !== false,
  };
}
