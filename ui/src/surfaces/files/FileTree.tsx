// The project's file tree: folders load as they are opened, changed files carry their Git status
// letter, a filter searches what is loaded, a file previews beside the tree, and every row has the
// file or folder context menu and can be dragged onto the composer.
import { ChevronDown, ChevronRight, File, FileImage } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type DragEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { gitStatusLetter, readGitStatus } from '../../host/vocabulary/git';
import type { HostClientPort } from '../../state/hostPort';
import { WORKSPACE_PATH_TYPE } from '../contextActions/composerDrop';
import { requestContextMenu } from '../contextActions/contextMenuBus';
import { useSurfaceText } from '../text';
import { fileTreeTexts } from './files.i18n';
import { ImagePreview } from './ImagePreview';
import { RAIL_DEFAULT, RAIL_MAX, RAIL_MIN, RAIL_WIDTH_KEY, clampRailWidth, filterLoaded, readEntries, readRailWidth, type DirEntry } from './fileTreeModel';
import './files.css';


type Folder = { entries: DirEntry[] } | { error: string };
type Preview = { path: string; text: string; truncated: boolean } | { path: string; image: string; size: { width: number; height: number } | null } | { path: string; error: string } | { path: string; loading: true };

/** The picture's own size, so its small preview is drawn as large as the full one will be. */
function sizeOf(data: Record<string, unknown>): { width: number; height: number } | null {
  const { width, height } = data;
  return typeof width === 'number' && typeof height === 'number' && width > 0 && height > 0 ? { width, height } : null;
}

/** The host's preview of a picture file, when the reply is one. */
function imagePreviewOf(data: Record<string, unknown>): string | null {
  const mime = typeof data.mimeType === 'string' ? data.mimeType : typeof data.mimeHint === 'string' ? data.mimeHint : '';
  const url = typeof data.previewThumbDataUrl === 'string' ? data.previewThumbDataUrl : typeof data.previewDataUrl === 'string' ? data.previewDataUrl : null;
  return mime.startsWith('image/') && url?.startsWith('data:image/') ? url : null;
}

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const IMAGE_NAME = /\.(png|jpe?g|gif|webp|avif|bmp|svg)$/i;

const absoluteOf = (root: string, relative: string): string => (relative ? `${root}/${relative}` : root).replace(/\/{2,}/g, '/');

export interface FileTreeProps {
  client: HostClientPort | null;
  projectPath: string | null;
  /** Opens the project chooser (the same as Ctrl+O). */
  onOpenFolder?: () => void;
}

export function FileTree({ client, projectPath, onOpenFolder }: FileTreeProps) {
  const t = useSurfaceText(fileTreeTexts);
  // Folders as loaded for one generation of the tree (a refresh starts a new one).
  const [loadedFolders, setFolders] = useState<{ generation: number; map: Map<string, Folder> }>({ generation: -1, map: new Map() });
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [marks, setMarks] = useState<Map<string, string>>(new Map());
  const [reload, setReload] = useState(0);
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [preview, setPreview] = useState<Preview | null>(null);
  const [railWidth, setRailWidth] = useState(() => readRailWidth(pageStorage()));
  const live = useRef(-1);

  const loadFolder = useCallback(
    (relativePath: string, generation: number) => {
      if (!client || !projectPath) return;
      void client.request({ type: 'project/list-dir', projectPath, ...(relativePath ? { relativePath } : {}) }).then((response) => {
        if (generation !== live.current) return;
        const folder: Folder = response.success ? { entries: readEntries(response.data) } : { error: response.error ?? '' };
        setFolders((prev) => ({ generation, map: new Map(prev.generation === generation ? prev.map : []).set(relativePath, folder) }));
      });
    },
    [client, projectPath],
  );

  // A refresh starts over: the root, the opened folders again and the status marks.
  useEffect(() => {
    live.current = reload;
    if (!client || !projectPath) return;
    const generation = reload;
    loadFolder('', generation);
    for (const folder of expanded) loadFolder(folder, generation);
    // Status marks only from a host that keeps Git.
    if (!client.supportsCommand('git/status')) return;
    void client.request({ type: 'git/status', projectPath }).then((response) => {
      if (generation !== live.current) return;
      const marks = new Map<string, string>();
      if (response.success) for (const file of readGitStatus(response.data).changedFiles) marks.set(file.path, file.status);
      setMarks(marks);
    });
    // Opened folders reload with the tree; opening one later loads it on its own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client, projectPath, reload, loadFolder]);

  const folders = loadedFolders.generation === reload ? loadedFolders.map : new Map<string, Folder>();

  if (!projectPath) {
    return (
      <div className="tavro-files" data-testid="files-tab">
        <div className="tavro-files-empty tavro-files-no-project">
          <span>{t('noProject')}</span>
          {onOpenFolder && (
            <button type="button" className="tavro-files-open" onClick={onOpenFolder}>
              {t('openFolder')}
            </button>
          )}
        </div>
      </div>
    );
  }

  const toggle = (path: string) => {
    const next = new Set(expanded);
    if (next.has(path)) next.delete(path);
    else {
      next.add(path);
      if (!folders.has(path)) loadFolder(path, reload);
    }
    setExpanded(next);
  };

  const open = (entry: DirEntry) => {
    if (!client) return;
    setPreview({ path: entry.relativePath, loading: true });
    void client.request({ type: 'project/read-file', projectPath, relativePath: entry.relativePath }).then((response) => {
      const data = (response.data ?? {}) as { text?: unknown; content?: unknown; truncated?: unknown; endLine?: unknown; totalLines?: unknown; isBinary?: unknown };
      const text = typeof data.text === 'string' ? data.text : typeof data.content === 'string' ? data.content : '';
      const cut = data.truncated === true || (typeof data.endLine === 'number' && typeof data.totalLines === 'number' && data.endLine < data.totalLines);
      const image = response.success ? imagePreviewOf(data as Record<string, unknown>) : null;
      const next: Preview = !response.success
        ? { path: entry.relativePath, error: response.error ?? '' }
        : image
          ? { path: entry.relativePath, image, size: sizeOf(data as Record<string, unknown>) }
          : data.isBinary === true
            ? { path: entry.relativePath, error: t('binary') }
            : { path: entry.relativePath, text, truncated: cut };
      setPreview((current) => (current?.path !== entry.relativePath ? current : next));
    });
  };

  const menu = (event: ReactMouseEvent, entry: DirEntry) => {
    const target = {
      surface: entry.kind === 'directory' ? ('file-tree-folder' as const) : ('file-tree-file' as const),
      projectPath,
      relativePath: entry.relativePath,
      absolutePath: absoluteOf(projectPath, entry.relativePath),
      label: entry.name,
    };
    if (requestContextMenu({ target, x: event.clientX, y: event.clientY })) event.preventDefault();
  };

  const drag = (event: DragEvent, entry: DirEntry) => {
    event.dataTransfer.setData(WORKSPACE_PATH_TYPE, JSON.stringify({ absolutePath: absoluteOf(projectPath, entry.relativePath), relativePath: entry.relativePath }));
    event.dataTransfer.setData('text/plain', absoluteOf(projectPath, entry.relativePath));
    event.dataTransfer.effectAllowed = 'copy';
  };

  const loaded = new Map<string, DirEntry[]>();
  for (const [path, folder] of folders) if ('entries' in folder) loaded.set(path, folder.entries);
  const keep = filterLoaded(loaded, query);

  const renderFolder = (path: string, depth: number): React.ReactNode => {
    const folder = folders.get(path);
    if (!folder) return <p className="tavro-files-note">{t('loading')}</p>;
    if ('error' in folder)
      return (
        <p className="tavro-files-error" role="alert">
          {folder.error}
        </p>
      );
    const entries = keep ? folder.entries.filter((entry) => keep.has(entry.relativePath)) : folder.entries;
    if (folder.entries.length === 0) return depth === 0 ? null : <p className="tavro-files-note">{t('emptyDir')}</p>;
    return (
      <ul className="tavro-file-tree" data-depth={depth}>
        {entries.map((entry) => {
          const isOpen = entry.kind === 'directory' && (expanded.has(entry.relativePath) || (keep !== null && keep.has(entry.relativePath) && folders.has(entry.relativePath)));
          const mark = marks.get(entry.relativePath);
          return (
            <li key={entry.relativePath} data-path={entry.relativePath} data-kind={entry.kind}>
              <button
                type="button"
                className="tavro-file-row"
                aria-expanded={entry.kind === 'directory' ? isOpen : undefined}
                aria-current={preview?.path === entry.relativePath ? 'true' : undefined}
                draggable
                onDragStart={(event) => drag(event, entry)}
                onContextMenu={(event) => menu(event, entry)}
                onClick={() => (entry.kind === 'directory' ? toggle(entry.relativePath) : open(entry))}
              >
                <span className="tavro-file-icon" aria-hidden>
                  {entry.kind === 'directory' ? isOpen ? <ChevronDown size={13} /> : <ChevronRight size={13} /> : IMAGE_NAME.test(entry.name) ? <FileImage size={13} /> : <File size={13} />}
                </span>
                <span className="tavro-file-name">{entry.name}</span>
                {mark && (
                  <span className="tavro-review-status" data-status={mark}>
                    {gitStatusLetter(mark)}
                  </span>
                )}
              </button>
              {isOpen && renderFolder(entry.relativePath, depth + 1)}
            </li>
          );
        })}
      </ul>
    );
  };

  const root = folders.get('');
  const noFiles = root && 'entries' in root && root.entries.length === 0;
  const resetRail = () => {
    setRailWidth(RAIL_DEFAULT);
    pageStorage()?.removeItem(RAIL_WIDTH_KEY);
  };
  const startDrag = (event: ReactMouseEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = railWidth;
    let width = startWidth;
    const move = (e: MouseEvent) => {
      width = clampRailWidth(startWidth + e.clientX - startX);
      setRailWidth(width);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      pageStorage()?.setItem(RAIL_WIDTH_KEY, String(width));
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  return (
    <div className="tavro-files" data-testid="files-tab">
      <div className="tavro-files-tree" style={preview ? { width: railWidth, flex: 'none', maxWidth: '50%' } : undefined}>
        <div className="tavro-files-toolbar">
          <button type="button" aria-label={t('refresh')} title={t('refresh')} onClick={() => setReload((n) => n + 1)}>
            ↻
          </button>
          <button
            type="button"
            aria-label={t('search')}
            title={t('search')}
            aria-pressed={searchOpen}
            onClick={() => {
              setSearchOpen(!searchOpen);
              setQuery('');
            }}
          >
            ⌕
          </button>
        </div>
        {searchOpen && (
          <div className="tavro-files-search">
            <input type="search" autoFocus value={query} placeholder={t('filter')} aria-label={t('filter')} onChange={(event) => setQuery(event.currentTarget.value)} />
            {query && (
              <button type="button" aria-label={t('clear')} title={t('clear')} onClick={() => setQuery('')}>
                ×
              </button>
            )}
          </div>
        )}
        {noFiles ? (
          <div className="tavro-files-empty">
            <strong>{t('noFiles')}</strong>
            <span>{t('noFilesHint')}</span>
          </div>
        ) : (
          renderFolder('', 0)
        )}
        {keep !== null && keep.size === 0 && <p className="tavro-files-note">{t('noMatch')}</p>}
      </div>
      {preview && (
        <>
          <div
            className="tavro-files-rail"
            role="separator"
            aria-orientation="vertical"
            title={t('rail')}
            aria-label={t('rail')}
            aria-valuenow={railWidth}
            aria-valuemin={RAIL_MIN}
            aria-valuemax={RAIL_MAX}
            tabIndex={0}
            onMouseDown={startDrag}
            onDoubleClick={resetRail}
            onKeyDown={(event) => {
              // The keyboard moves the rail too: arrows by 16 px, Home/Enter back to the default.
              const step = event.key === 'ArrowLeft' ? -16 : event.key === 'ArrowRight' ? 16 : 0;
              if (step !== 0) {
                event.preventDefault();
                const width = clampRailWidth(railWidth + step);
                setRailWidth(width);
                pageStorage()?.setItem(RAIL_WIDTH_KEY, String(width));
              } else if (event.key === 'Home' || event.key === 'Enter') {
                event.preventDefault();
                resetRail();
              }
            }}
          />
          <section className="tavro-files-preview" aria-label={t('preview')} data-testid="file-preview" data-path={preview.path}>
            <header>
              <strong>{preview.path}</strong>
              <button type="button" aria-label={t('closePreview')} title={t('closePreview')} onClick={() => setPreview(null)}>
                ×
              </button>
            </header>
            {'loading' in preview ? (
              <p className="tavro-files-note">{t('loading')}</p>
            ) : 'image' in preview ? (
              <ImagePreview key={preview.path} client={client as HostClientPort} projectPath={projectPath} relativePath={preview.path} absolutePath={absoluteOf(projectPath, preview.path)} previewUrl={preview.image} size={preview.size} />
            ) : 'error' in preview ? (
              <p className="tavro-files-error" role="alert">
                {preview.error}
              </p>
            ) : (
              <>
                <pre className="tavro-files-text">{preview.text}</pre>
                {preview.truncated && <p className="tavro-files-note">{t('truncated')}</p>}
              </>
            )}
          </section>
        </>
      )}
    </div>
  );
}
