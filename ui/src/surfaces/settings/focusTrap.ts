// Keyboard behaviour of a full-page settings surface: Tab stays inside it, and the element that
// had focus before it opened gets focus back when it closes.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0 || el === document.activeElement);
}

/** Wraps Tab and Shift+Tab at the ends of the surface. Returns true when it moved focus. */
export function trapTab(root: HTMLElement, event: KeyboardEvent | React.KeyboardEvent): boolean {
  if (event.key !== 'Tab') return false;
  const items = focusableIn(root);
  if (items.length === 0) return false;
  const first = items[0]!;
  const last = items[items.length - 1]!;
  const active = document.activeElement;
  if (event.shiftKey && (active === first || !root.contains(active))) {
    event.preventDefault();
    last.focus();
    return true;
  }
  if (!event.shiftKey && (active === last || !root.contains(active))) {
    event.preventDefault();
    first.focus();
    return true;
  }
  return false;
}

/** Remembers the focused element when the surface mounts and gives focus back to it on unmount. */
export function useFocusReturn(root: RefObject<HTMLElement | null>, initial: () => HTMLElement | null): void {
  useLayoutEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (initial() ?? root.current)?.focus({ preventScroll: true });
    return () => {
      if (before && before.isConnected) before.focus({ preventScroll: true });
    };
    // Only the mount and unmount matter here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

/** Keeps focus inside the surface when something outside it (a click on nothing, a closed popup) drops it on the body. */
export function useFocusContainment(root: RefObject<HTMLElement | null>): void {
  // A layout effect, called before useFocusReturn, so it is gone before focus is given back on close.
  useLayoutEffect(() => {
    const onFocus = (event: FocusEvent) => {
      const el = root.current;
      if (!el || !(event.target instanceof Node) || el.contains(event.target)) return;
      // Dialogs opened above the surface (confirmations, pickers) keep their own focus.
      if (event.target instanceof Element && event.target.closest('[role="dialog"],[role="alertdialog"]')) return;
      focusableIn(el)[0]?.focus({ preventScroll: true });
    };
    document.addEventListener('focusin', onFocus);
    return () => document.removeEventListener('focusin', onFocus);
  }, [root]);
}

/**
 * Keys pressed while focus was lost to the page's body (the focused control was removed, as a
 * button whose row goes away) still belong to the surface: Escape closes it, Tab enters it.
 */
export function useLostFocusKeys(root: RefObject<HTMLElement | null>, onEscape: () => void): void {
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  }, [onEscape]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const el = root.current;
      if (!el || event.defaultPrevented || (event.target !== document.body && event.target !== document.documentElement)) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        escape.current();
      } else if (event.key === 'Tab') {
        trapTab(el, event);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [root]);
}
