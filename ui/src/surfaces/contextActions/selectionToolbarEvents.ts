// The events that open and close a selection toolbar over a block of text: it shows after a mouse
// or keyboard selection ends, and goes on Escape, on a scroll, on a right click and once the
// selection collapses. Returns the function that removes the listeners.
export function listenForSelectionToolbar(
  container: HTMLElement,
  show: () => void,
  hide: () => void,
  onContextMenu: (event: MouseEvent) => void = hide,
): () => void {
  const onKeyUp = (event: KeyboardEvent) => {
    if (event.key === 'Escape') hide();
    else if (event.key === 'Shift' || event.key.startsWith('Arrow')) show();
  };
  const onSelectionChange = () => {
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed) hide();
  };
  container.addEventListener('contextmenu', onContextMenu);
  container.addEventListener('mouseup', show);
  container.addEventListener('keyup', onKeyUp);
  window.addEventListener('scroll', hide, true);
  document.addEventListener('selectionchange', onSelectionChange);
  return () => {
    container.removeEventListener('contextmenu', onContextMenu);
    container.removeEventListener('mouseup', show);
    container.removeEventListener('keyup', onKeyUp);
    window.removeEventListener('scroll', hide, true);
    document.removeEventListener('selectionchange', onSelectionChange);
  };
}
