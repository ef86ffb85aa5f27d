// The questions a send can raise, asked in a modal over the page: failed attachment saves, images
// for a text-only model, and a session whose run belongs to another client.
import './submitDialogs.css';
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { ForegroundChoice } from '../../state/runLifecycle';
import { useSurfaceText } from '../text';
import { composerTexts } from './composer.i18n';

export type SubmitDialog =
  | { kind: 'failed-attachments'; retryable: number }
  | { kind: 'vision' }
  | { kind: 'another-client'; queueable?: boolean }
  | { kind: 'session-busy' };

export type DialogChoice = 'retry-send' | 'send-without' | 'back' | 'send-anyway' | 'queue' | 'interrupt' | 'dismiss';

type ComposerTextKey = keyof typeof composerTexts;

interface DialogLayout {
  title: ComposerTextKey;
  message?: ComposerTextKey;
  /** In screen order; the first enabled one takes the focus. */
  choices: { choice: DialogChoice; label: ComposerTextKey; primary?: boolean }[];
  /** What Escape, the scrim and a missing dialog host answer. */
  cancel: DialogChoice;
}

export function dialogLayout(dialog: SubmitDialog): DialogLayout {
  switch (dialog.kind) {
    case 'failed-attachments':
      return {
        title: 'dialog.failedTitle',
        choices: [
          { choice: 'retry-send', label: 'dialog.retrySend', primary: true },
          { choice: 'send-without', label: 'dialog.sendWithout' },
          { choice: 'back', label: 'dialog.back' },
        ],
        cancel: 'back',
      };
    case 'vision':
      return {
        title: 'dialog.visionTitle',
        message: 'dialog.visionMessage',
        choices: [
          { choice: 'send-anyway', label: 'dialog.sendAnyway', primary: true },
          { choice: 'back', label: 'dialog.back' },
        ],
        cancel: 'back',
      };
    case 'another-client':
      return {
        title: 'dialog.anotherClientTitle',
        message: 'dialog.anotherClientMessage',
        // A branch, retry or edit cannot wait in the queue: then only interrupting or dismissing remain.
        choices:
          dialog.queueable === false
            ? [
                { choice: 'interrupt', label: 'dialog.interruptSend', primary: true },
                { choice: 'dismiss', label: 'dialog.dismiss' },
              ]
            : [
                { choice: 'interrupt', label: 'dialog.interruptSend' },
                { choice: 'queue', label: 'dialog.queue', primary: true },
                { choice: 'dismiss', label: 'dialog.dismiss' },
              ],
        cancel: 'dismiss',
      };
    case 'session-busy':
      return {
        title: 'dialog.busyTitle',
        choices: [
          { choice: 'interrupt', label: 'dialog.interruptSend', primary: true },
          { choice: 'dismiss', label: 'dialog.cancel' },
        ],
        cancel: 'dismiss',
      };
  }
}

interface OpenDialog {
  id: number;
  dialog: SubmitDialog;
  resolve(choice: DialogChoice): void;
}

// One question at a time for the whole page; later ones wait their turn.
let queue: OpenDialog[] = [];
// Every composer mounts a host; the first one mounted shows the questions.
let hosts: number[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function changed(next: OpenDialog[]): void {
  queue = next;
  for (const listener of listeners) listener();
}

/** Asks the user; with no composer on the page to ask in, the cancelling choice is the answer. */
export function askDialog(dialog: SubmitDialog): Promise<DialogChoice> {
  if (hosts.length === 0) return Promise.resolve(dialogLayout(dialog).cancel);
  return new Promise((resolve) => changed([...queue, { id: nextId++, dialog, resolve }]));
}

function answer(open: OpenDialog, choice: DialogChoice): void {
  changed(queue.filter((entry) => entry !== open));
  open.resolve(choice);
}

/**
 * The run lifecycle's question when the host says another client runs the session. A replacement
 * that met yet another run cannot be queued, so only "Interrupt and send" or "Cancel" remain.
 */
export async function askForegroundChoice(context?: { replacement?: boolean; queueable?: boolean }): Promise<ForegroundChoice> {
  const choice = await askDialog(context?.replacement ? { kind: 'session-busy' } : { kind: 'another-client', queueable: context?.queueable !== false });
  return choice === 'interrupt' || choice === 'queue' ? choice : 'dismiss';
}

/** Renders the current question; mounted once by the composer. */
export function SubmitDialogHost() {
  const [hostId] = useState(() => nextId++);
  const current = useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => (hosts[0] === hostId ? (queue[0] ?? null) : null),
  );
  useEffect(() => {
    hosts = [...hosts, hostId];
    changed(queue);
    return () => {
      hosts = hosts.filter((id) => id !== hostId);
      if (hosts.length === 0) for (const open of [...queue]) answer(open, dialogLayout(open.dialog).cancel);
      else changed(queue);
    };
  }, [hostId]);
  if (!current) return null;
  return <ChoiceDialog key={current.id} open={current} />;
}

const FOCUSABLE = 'button:not([disabled])';

function ChoiceDialog({ open }: { open: OpenDialog }) {
  const t = useSurfaceText(composerTexts);
  const layout = dialogLayout(open.dialog);
  const box = useRef<HTMLDivElement | null>(null);
  const retryable = open.dialog.kind === 'failed-attachments' ? open.dialog.retryable : 1;

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const primary = box.current?.querySelector<HTMLButtonElement>('button[data-primary="true"]:not([disabled])');
    (primary ?? box.current?.querySelector<HTMLButtonElement>(FOCUSABLE))?.focus();
    return () => before?.focus();
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      answer(open, layout.cancel);
      return;
    }
    if (event.key !== 'Tab') return;
    // Focus stays inside the dialog while it is open.
    const buttons = [...(box.current?.querySelectorAll<HTMLButtonElement>(FOCUSABLE) ?? [])];
    if (buttons.length === 0) return;
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = event.shiftKey ? (index <= 0 ? buttons.length - 1 : index - 1) : index === buttons.length - 1 ? 0 : index + 1;
    event.preventDefault();
    buttons[next]!.focus();
  };

  return (
    <div className="tavro-overlay-scrim" data-testid="submit-dialog-scrim" onMouseDown={(e) => e.target === e.currentTarget && answer(open, layout.cancel)}>
      <div
        ref={box}
        className="tavro-submit-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="tavro-submit-dialog-title"
        data-testid="submit-dialog"
        data-kind={open.dialog.kind}
        onKeyDown={onKeyDown}
      >
        <h2 id="tavro-submit-dialog-title">{t(layout.title)}</h2>
        {layout.message && <p>{t(layout.message)}</p>}
        <div className="tavro-submit-dialog-actions">
          {layout.choices.map((entry) => (
            <button
              key={entry.choice}
              type="button"
              data-choice={entry.choice}
              data-primary={entry.primary ? 'true' : undefined}
              className={entry.primary ? 'is-primary' : undefined}
              disabled={entry.choice === 'retry-send' && retryable === 0}
              onClick={() => answer(open, entry.choice)}
            >
              {t(entry.label)}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
