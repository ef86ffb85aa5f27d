// Presence: the window focused and the page visible.
import { isInShell } from '../../host/shell';
import type { AppStore } from '../store';

/**
 * Follows focus and visibility, dispatching "attention/presence" and telling `onChange`.
 * The desktop shell starts focused; a browser asks the document.
 */
export function trackPresence(store: AppStore, onChange: (presence: 'active' | 'inactive') => void, target: Window = window): () => void {
  let focused = isInShell() || typeof target.document.hasFocus !== 'function' || target.document.hasFocus();
  const update = () => {
    const presence = focused && target.document.visibilityState !== 'hidden' ? 'active' : 'inactive';
    if (store.getState().attentionPresence === presence) return;
    store.dispatch({ type: 'attention/presence', presence });
    onChange(presence);
  };
  const onFocus = () => {
    focused = true;
    update();
  };
  const onBlur = () => {
    focused = false;
    update();
  };
  target.addEventListener('focus', onFocus);
  target.addEventListener('blur', onBlur);
  target.document.addEventListener('visibilitychange', update);
  update();
  return () => {
    target.removeEventListener('focus', onFocus);
    target.removeEventListener('blur', onBlur);
    target.document.removeEventListener('visibilitychange', update);
  };
}
