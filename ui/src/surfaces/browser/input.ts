// What the user's keys and pointer become in the mirrored page: the `browser/input` events.
import { utf8Prefix } from '../../utf8';

export type MouseButton = 'left' | 'middle' | 'right';

export type BrowserInputEvent =
  | { type: 'mouse'; action: 'down' | 'up'; x: number; y: number; button: MouseButton; clickCount?: number }
  | { type: 'mouse'; action: 'move'; x: number; y: number }
  | { type: 'mouse'; action: 'wheel'; x: number; y: number; deltaX: number; deltaY: number }
  | { type: 'key'; action: 'down' | 'up'; key: string }
  | { type: 'insertText'; text: string };

/** Inserted text is cut to this many UTF-8 bytes. */
export const INSERT_TEXT_LIMIT = 8 * 1024;

export function insertText(text: string): BrowserInputEvent | null {
  const cut = utf8Prefix(text, INSERT_TEXT_LIMIT);
  return cut ? { type: 'insertText', text: cut } : null;
}

export function pointerButton(button: number): MouseButton {
  return button === 1 ? 'middle' : button === 2 ? 'right' : 'left';
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  isComposing: boolean;
}

/**
 * What to do with one key event in the panel's keyboard box:
 * - `pass`: not the panel's (an input method composing, an application shortcut, an unknown key);
 *   the default happens and the application may act on it;
 * - `paste`: let the browser paste, the paste event sends the text;
 * - `send`: the events go to the page and the default is prevented;
 * - `swallow`: the default is prevented and nothing is sent.
 */
export type KeyDecision = { kind: 'pass' } | { kind: 'paste' } | { kind: 'swallow' } | { kind: 'send'; events: BrowserInputEvent[] };

const MODIFIERS = new Set(['Shift', 'Alt', 'Control', 'Meta']);
const NAMED_KEYS = new Set(['Enter', 'Tab', 'Escape', 'Backspace', 'Delete', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End']);

/** ⌘/Ctrl with K, ",", L or Shift+S belong to the application (palette, settings, address, pick). */
function isAppShortcut(event: KeyLike): boolean {
  const key = event.key.toLowerCase();
  if (key === 'k' || key === ',' || key === 'l') return !event.shiftKey || key === ',';
  return key === 's' && event.shiftKey;
}

export function decideKey(event: KeyLike, action: 'down' | 'up'): KeyDecision {
  if (event.isComposing || event.key === 'Process' || event.key === 'Dead') return { kind: 'pass' };
  if (MODIFIERS.has(event.key)) return { kind: 'send', events: [{ type: 'key', action, key: event.key }] };
  if (event.ctrlKey || event.metaKey) {
    if (isAppShortcut(event)) return { kind: 'pass' };
    const key = event.key.toLowerCase();
    if (key === 'v') return action === 'down' ? { kind: 'paste' } : { kind: 'swallow' };
    if (key === 'a' || key === 'z') return { kind: 'send', events: [{ type: 'key', action, key: key.toUpperCase() }] };
    return { kind: 'swallow' };
  }
  if (NAMED_KEYS.has(event.key)) return { kind: 'send', events: [{ type: 'key', action, key: event.key }] };
  if ([...event.key].length === 1) {
    if (action === 'up') return { kind: 'swallow' };
    const text = insertText(event.key);
    return text ? { kind: 'send', events: [text] } : { kind: 'swallow' };
  }
  return { kind: 'pass' };
}
