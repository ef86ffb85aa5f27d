// The window's context menu: a header naming the target, the actions the target and the window
// allow, and the notices of what an action did.
import { File, Folder } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { probeLocalFilesystemRoot } from '../../host/localFiles';
import { isInShell } from '../../host/shell';
import type { HostClientPort } from '../../state/hostPort';
import type { StateRuntime } from '../../state/runtime';
import { ConfirmDialog, type ConfirmQuestion } from '../review/ConfirmDialog';
import { useSurfaceText } from '../text';
import { composerShelf } from './composerShelf';
import { contextActionTexts, type ContextActionText } from './contextActions.i18n';
import { onContextMenuRequest, type MenuRequest } from './contextMenuBus';
import { imageHeader } from './imageMenu';
import { buildMenu, runnableEntries, type ContextAction, type MenuCapabilities, type MenuEntry } from './menus';
import { canRunAction, runAction, type ActionEnv } from './runAction';
import type { ContextTarget } from './targets';
import { useActionHandlers } from './useActionHandlers';
import './contextActions.css';

export interface ContextMenuLayerProps {
  /** What the window allows; whether files can be shown in the file manager is found out here. */
  capabilities: Omit<MenuCapabilities, 'canReveal'>;
  projectPath: string | null;
  notify(level: 'error' | 'info' | 'success', text: string): void;
  client: HostClientPort | null;
  runtime: StateRuntime | null;
  /** Opens a right panel tab ("review", "sideChat"). */
  openTab(kind: 'review' | 'sideChat'): void;
  /** Opens a side chat seeded with the target; absent when the window has none. */
  openSideChat?(target: ContextTarget): void;
}

export async function copyToClipboard(text: string): Promise<boolean> {
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (!clipboard?.writeText) return false;
  try {
    await clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

function headerKey(target: ContextTarget): ContextActionText | null {
  switch (target.surface) {
    case 'code-block':
    case 'message-user':
    case 'message-assistant':
    case 'diff-row':
    case 'terminal-selection':
    case 'error':
      return `header.${target.surface}`;
    default:
      return null;
  }
}

/** Saves the text selection's ranges so opening the menu does not lose them. */
function saveSelection(): Range[] {
  const selection = typeof window !== 'undefined' ? window.getSelection() : null;
  if (!selection) return [];
  return Array.from({ length: selection.rangeCount }, (_, i) => selection.getRangeAt(i).cloneRange());
}

function restoreSelection(ranges: Range[]): void {
  const selection = window.getSelection();
  if (!selection || ranges.length === 0) return;
  selection.removeAllRanges();
  for (const range of ranges) selection.addRange(range);
}

/**
 * Whether the project's files can be shown in the file manager: its folder exists on this machine.
 * Outside the desktop window the action stays offered and says it needs the desktop window.
 */
function useCanReveal(projectPath: string | null): boolean {
  const [present, setPresent] = useState<{ root: string; present: boolean } | null>(null);
  useEffect(() => {
    if (!projectPath || !isInShell()) return;
    let live = true;
    void probeLocalFilesystemRoot(projectPath).then((answer) => {
      if (live) setPresent({ root: projectPath, present: answer === 'present' });
    });
    return () => {
      live = false;
    };
  }, [projectPath]);
  if (!projectPath) return false;
  if (!isInShell()) return true;
  return present?.root === projectPath && present.present;
}

export function ContextMenuLayer({ capabilities: windowCapabilities, projectPath, notify, client, runtime, openTab, openSideChat }: ContextMenuLayerProps) {
  const t = useSurfaceText(contextActionTexts);
  const canReveal = useCanReveal(projectPath);
  // An image can join the next prompt only while a composer is there to take it.
  const capabilities: MenuCapabilities = { ...windowCapabilities, canReveal, canAddMediaAttachment: windowCapabilities.canSendPreset && composerShelf() !== null };
  const [open, setOpen] = useState<(MenuRequest & { entries: MenuEntry[] }) | null>(null);
  const [submenu, setSubmenu] = useState(false);
  const [question, setQuestion] = useState<ConfirmQuestion | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  // Where the keyboard was before the menu took it, so Escape gives it back.
  const returnFocus = useRef<HTMLElement | null>(null);
  const confirmRevert = useCallback((run: () => void) => setQuestion({ title: t('revert.confirm'), message: t('revert.hint'), run }), [t]);
  const handlers = useActionHandlers({ client, runtime, openTab, confirmRevert });
  const env: ActionEnv = {
    shelf: composerShelf(),
    notify: (level, key, params) => notify(level, t(key, params)),
    copy: copyToClipboard,
    ...handlers,
    ...(openSideChat ? { openSideChat } : {}),
  };
  const latest = useRef({ capabilities, handlers, openSideChat });
  useEffect(() => {
    latest.current = { capabilities, handlers, openSideChat };
  });

  useEffect(
    () =>
      onContextMenuRequest((request) => {
        const ranges = saveSelection();
        const { capabilities: caps, handlers: runners, openSideChat: sideChat } = latest.current;
        const entries = runnableEntries(buildMenu(request.target, caps), (action) =>
          canRunAction(action, { ...runners, ...(sideChat ? { openSideChat: sideChat } : {}) }),
        );
        if (entries.length === 0) return;
        returnFocus.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
        setSubmenu(false);
        setOpen({ ...request, entries });
        // The selection survives the menu opening: restored now and once more on the next frame.
        restoreSelection(ranges);
        requestAnimationFrame(() => restoreSelection(ranges));
      }),
    [],
  );

  useEffect(() => {
    if (!open) return;
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent && event.key !== 'Escape') return;
      if (event.type === 'pointerdown' && menuRef.current?.contains(event.target as Node)) return;
      setOpen(null);
      if (event instanceof KeyboardEvent) {
        event.preventDefault();
        returnFocus.current?.focus();
      }
    };
    window.addEventListener('pointerdown', close, true);
    window.addEventListener('keydown', close, true);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('pointerdown', close, true);
      window.removeEventListener('keydown', close, true);
      window.removeEventListener('blur', close);
    };
  }, [open]);

  // Keeps the menu inside the window.
  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu || !open) return;
    const rect = menu.getBoundingClientRect();
    menu.style.left = `${Math.max(4, Math.min(open.x, window.innerWidth - rect.width - 4))}px`;
    menu.style.top = `${Math.max(4, Math.min(open.y, window.innerHeight - rect.height - 4))}px`;
    menu.querySelector<HTMLButtonElement>('[role="menuitem"]:not([disabled])')?.focus();
  }, [open]);

  if (!open) return <ConfirmDialog question={question} onClose={() => setQuestion(null)} />;
  const run = (action: ContextAction) => {
    const target = open.target;
    setOpen(null);
    void runAction(action, target, env);
  };
  const header = headerKey(open.target);
  const headerText = open.target.surface === 'selection' ? null : open.target.surface === 'tool-card' ? open.target.toolName || t('header.tool-card') : open.target.surface === 'media-image' ? imageHeaderText(open.target) : header ? t(header) : open.target.label;
  function imageHeaderText(target: Extract<ContextTarget, { surface: 'media-image' }>): string {
    const found = imageHeader(target);
    return 'label' in found ? found.label : found.key === 'header.image-ext' ? t(found.key, { ext: found.ext }) : t(found.key);
  }
  const renderEntries = (entries: MenuEntry[]) =>
    entries.map((entry, index) => {
      if (entry.type === 'separator') return <div key={`sep-${index}`} className="tavro-context-sep" role="separator" />;
      if (entry.type === 'submenu')
        return (
          <div key="more" className="tavro-context-submenu">
            <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={submenu} onClick={() => setSubmenu(!submenu)}>
              {t('more')}
            </button>
            {submenu && <div role="menu">{renderEntries(entry.items)}</div>}
          </div>
        );
      return (
        <button
          key={entry.action}
          type="button"
          role="menuitem"
          className={entry.danger ? 'is-danger' : undefined}
          data-action={entry.action}
          disabled={entry.disabled !== null}
          title={entry.disabled ? t(`hint.${entry.disabled}`) : undefined}
          onClick={() => run(entry.action)}
        >
          {t(entry.label ?? `action.${entry.action}`)}
          {entry.action === 'copy' && <span className="tavro-context-shortcut">Ctrl+C</span>}
        </button>
      );
    });
  return (
    <div
      ref={menuRef}
      className="tavro-context-menu"
      data-testid="context-menu"
      data-surface={open.target.surface}
      role="menu"
      style={{ left: open.x, top: open.y }}
      onKeyDown={(event) => {
        if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
        event.preventDefault();
        const items = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not([disabled])') ?? [])];
        const at = items.indexOf(document.activeElement as HTMLButtonElement);
        items[(at + (event.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length]?.focus();
      }}
    >
      {headerText && (
        <div className="tavro-context-header">
          {open.target.surface === 'file-tree-folder' ? <Folder size={12} aria-hidden /> : open.target.surface === 'file-tree-file' || open.target.surface === 'path-chip' ? <File size={12} aria-hidden /> : null}
          <span>{headerText}</span>
        </div>
      )}
      {renderEntries(open.entries)}
    </div>
  );
}
