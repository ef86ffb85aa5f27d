// The workspace's commands: what the keyboard shortcuts and the command palette run.
import { text, type LocalizedText } from '../text';

export type CommandId =
  | 'palette.open'
  | 'run.stop'
  | 'session.new'
  | 'session.search'
  | 'composer.focus'
  | 'inspector.toggle'
  | 'terminal.open'
  | 'sidebar.toggle'
  | 'rightPanel.toggle'
  | 'settings.open'
  | 'workspace.open'
  | 'panel.files'
  | 'panel.terminal'
  | 'panel.review'
  | 'panel.browser'
  | 'panel.docPreview'
  | 'panel.sideChat';

export type CommandGroup = 'session' | 'composer' | 'inspector' | 'workspace';

export interface CommandSpec {
  id: CommandId;
  title: LocalizedText;
  group: CommandGroup;
  keywords: string[];
  /** The key pressed with Ctrl or ⌘ (and Shift when `shift`). */
  key: string;
  shift?: boolean;
  /** Pressed with Alt (⌥) too. */
  alt?: boolean;
  /** Runs even while the focus is in a text field. */
  whileTyping?: boolean;
}

export const GROUP_TITLES: Record<CommandGroup, LocalizedText> = {
  session: text('会话', 'Session'),
  composer: text('作曲器', 'Composer'),
  inspector: text('检视器', 'Inspector'),
  workspace: text('工作区', 'Workspace'),
};

export const COMMANDS: CommandSpec[] = [
  { id: 'palette.open', title: text('命令面板', 'Command Palette'), group: 'workspace', keywords: ['command', 'palette'], key: 'k', whileTyping: true },
  { id: 'run.stop', title: text('停止运行', 'Stop Run'), group: 'session', keywords: ['stop', 'abort', 'cancel'], key: '.', whileTyping: true },
  { id: 'session.new', title: text('新建会话', 'New session'), group: 'session', keywords: ['new', 'chat', 'create'], key: 'n' },
  { id: 'session.search', title: text('搜索会话', 'Search sessions'), group: 'session', keywords: ['find', 'filter'], key: 'f', shift: true },
  { id: 'composer.focus', title: text('聚焦作曲器', 'Focus Composer'), group: 'composer', keywords: ['input', 'prompt', 'type'], key: 'l' },
  { id: 'inspector.toggle', title: text('开关检视器', 'Toggle Inspector'), group: 'inspector', keywords: ['files', 'inspect'], key: 'i', shift: true },
  { id: 'terminal.open', title: text('打开终端', 'Open Terminal'), group: 'inspector', keywords: ['shell', 'console', 'zsh'], key: 'j' },
  { id: 'sidebar.toggle', title: text('开关侧栏', 'Toggle Sidebar'), group: 'workspace', keywords: ['sessions', 'left'], key: 'b' },
  { id: 'rightPanel.toggle', title: text('开关右侧面板', 'Toggle Right Panel'), group: 'workspace', keywords: ['inspector', 'right'], key: '\\' },
  { id: 'settings.open', title: text('打开设置', 'Open Settings'), group: 'workspace', keywords: ['preferences', 'options'], key: ',' },
  { id: 'workspace.open', title: text('打开工作区', 'Open Workspace'), group: 'workspace', keywords: ['project', 'folder'], key: 'o' },
  { id: 'panel.files', title: text('文件', 'Files'), group: 'inspector', keywords: ['panel'], key: '1' },
  { id: 'panel.terminal', title: text('终端', 'Terminal'), group: 'inspector', keywords: ['panel', 'zsh'], key: '2' },
  { id: 'panel.review', title: text('变更', 'Changes'), group: 'inspector', keywords: ['panel', 'review', 'diff'], key: '3' },
  { id: 'panel.browser', title: text('浏览器', 'Browser'), group: 'inspector', keywords: ['panel', 'web'], key: '4' },
  { id: 'panel.docPreview', title: text('文档', 'Document'), group: 'inspector', keywords: ['panel', 'preview'], key: '5' },
  { id: 'panel.sideChat', title: text('侧聊', 'Side chat'), group: 'inspector', keywords: ['panel', 'side', 'chat', 'branch'], key: 's', alt: true },
];

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

function keyOf(event: KeyLike): string {
  // Shifted digits and punctuation report another character; the physical key is what was meant.
  if (event.code?.startsWith('Digit')) return event.code.slice(5);
  if (event.code === 'Backslash') return '\\';
  if (event.code === 'Period') return '.';
  if (event.code === 'Comma') return ',';
  return event.key.toLowerCase();
}

/** The command a key press asks for, or null. `typing` is true when the focus is in a text field. */
export function commandForKey(event: KeyLike, typing: boolean): CommandId | null {
  if (!(event.ctrlKey || event.metaKey)) return null;
  const key = keyOf(event);
  const spec = COMMANDS.find((c) => c.key === key && !!c.shift === event.shiftKey && !!c.alt === event.altKey);
  if (!spec) return null;
  if (typing && !spec.whileTyping) return null;
  return spec.id;
}

export function isTypingTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || el.isContentEditable;
}

export interface PaletteEntry {
  id: string;
  title: LocalizedText;
  group: CommandGroup;
  keywords: string[];
  shortcut?: string;
}

/** An entry matches when every typed word occurs in its title, its Chinese title or its keywords. */
export function paletteMatches(entry: PaletteEntry, query: string): boolean {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const hay = [entry.title.en, entry.title['zh-CN'], ...entry.keywords].join(' ').toLowerCase();
  return words.every((w) => hay.includes(w));
}

/** Apple systems show ⌘ and ⇧; everywhere else the same keys read Ctrl+ and Shift+. */
export function isApplePlatform(): boolean {
  return typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform);
}

/** A Ctrl/⌘ chord in the platform's own notation, e.g. "Ctrl+Shift+D" or "⇧⌘D". */
export function chordLabel(key: string, shift: boolean, mac: boolean): string {
  return shortcutLabel({ key, shift }, mac);
}

export function shortcutLabel(spec: Pick<CommandSpec, 'key' | 'shift' | 'alt'>, mac: boolean): string {
  const mod = mac ? '⌘' : 'Ctrl+';
  const alt = spec.alt ? (mac ? '⌥' : 'Alt+') : '';
  const shift = spec.shift ? (mac ? '⇧' : 'Shift+') : '';
  return mac ? `${alt}${shift}${mod}${spec.key.toUpperCase()}` : `${mod}${alt}${shift}${spec.key.toUpperCase()}`;
}
