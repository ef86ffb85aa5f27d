// Local file actions through the desktop shell: probe a path and show it in the file manager.
// In a plain browser none of this exists; callers get `not-desktop` and say so.
import { isInShell, localFileUrl, shellInvoke } from './shell';

export type RevealOutcome = 'ok' | 'not-desktop' | 'missing' | 'not-local' | 'failed';

/** The last path part without trailing separators, or "file". */
export function fileNameFromLocalPath(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const name = trimmed.split(/[\\/]/).pop() ?? '';
  return name || 'file';
}

/** The folder holding a path: "/" or "." at the top, and a drive root keeps its slash ("C:/"). */
export function parentDirectoryOf(path: string): string {
  const normalized = path.replace(/\\/g, '/').replace(/\/+$/, '');
  if (normalized === '' && path.startsWith('/')) return '/';
  if (/^[A-Za-z]:$/.test(normalized)) return `${normalized}/`;
  const cut = normalized.lastIndexOf('/');
  if (cut < 0) return '.';
  if (cut === 0) return '/';
  const parent = normalized.slice(0, cut);
  return /^[A-Za-z]:$/.test(parent) ? `${parent}/` : parent;
}

function isAbsolute(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\');
}

/**
 * The absolute form of a path shown in the transcript: a `file://` prefix is dropped (and its
 * percent-escapes decoded), and a relative path (optionally after "./") is joined to the project
 * folder with forward slashes. A relative path without a project stays as it is.
 */
export function resolveLocalFileAbsolutePath(path: string, projectPath: string | null | undefined): string {
  let p = path.trim();
  if (/^file:\/\//i.test(p)) {
    p = p.replace(/^file:\/\/(localhost)?/i, '');
    try {
      p = decodeURIComponent(p);
    } catch {
      // A stray "%" stays as written.
    }
    // file:///C:/x arrives as /C:/x.
    if (/^\/[A-Za-z]:\//.test(p)) p = p.slice(1);
  }
  if (p.startsWith('~/') || isAbsolute(p) || !projectPath) return p;
  const relative = p.replace(/^(\.\/)+/, '');
  return `${projectPath.replace(/[\\/]+$/, '')}/${relative}`;
}

/** Shows a local file in the desktop's file manager. */
export async function revealLocalFileInFolder(path: string): Promise<RevealOutcome> {
  if (!isInShell()) return 'not-desktop';
  try {
    if (!(await shellInvoke<boolean>('path_exists_locally', { path }))) {
      const parentExists = await shellInvoke<boolean>('path_exists_locally', { path: parentDirectoryOf(path) });
      return parentExists ? 'missing' : 'not-local';
    }
    await shellInvoke('reveal_in_file_manager', { path });
    return 'ok';
  } catch {
    return 'failed';
  }
}

export type SaveOutcome = 'saved' | 'downloaded' | 'revealed-fallback' | 'failed' | 'cancelled';

/** The save dialog's one filter: the upper-cased extension, when it has 1 to 8 letters or digits. */
export function saveDialogFilters(fileName: string): { name: string; extensions: string[] }[] {
  const m = /\.([A-Za-z0-9]{1,8})$/.exec(fileName);
  return m ? [{ name: (m[1] as string).toUpperCase(), extensions: [m[1] as string] }] : [];
}

/** Shows the shell's save dialog; resolves to the chosen path, or null when the user cancelled. */
export async function chooseSaveAsPath(fileName: string): Promise<string | null> {
  const chosen = await shellInvoke<unknown>('dialog_save', { title: 'Save As', defaultPath: fileName, filters: saveDialogFilters(fileName) });
  return typeof chosen === 'string' && chosen.trim() !== '' ? chosen.trim() : null;
}

/** Reads a local file's bytes through the shell's local-asset URL, or null when it cannot. */
async function bytesFromAssetUrl(path: string): Promise<Uint8Array | null> {
  try {
    const response = await fetch(localFileUrl(path));
    if (!response.ok) return null;
    return new Uint8Array(await response.arrayBuffer());
  } catch {
    return null;
  }
}

async function writeBytes(path: string, bytes: Uint8Array): Promise<boolean> {
  try {
    await shellInvoke('write_saved_file', { path, contents: Array.from(bytes) });
    return true;
  } catch {
    return false;
  }
}

type BrowserSavePicker = (options: { suggestedName: string }) => Promise<{ createWritable(): Promise<{ write(data: Blob): Promise<void>; close(): Promise<void> }> }>;

/** Saves bytes in a plain browser: the file-save picker when there is one, else a download. */
async function browserSave(bytes: Uint8Array | Blob, fileName: string): Promise<SaveOutcome> {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart]);
  const picker = (globalThis as { showSaveFilePicker?: BrowserSavePicker }).showSaveFilePicker;
  if (typeof picker === 'function') {
    try {
      const handle = await picker({ suggestedName: fileName });
      const writable = await handle.createWritable();
      await writable.write(blob);
      await writable.close();
      return 'saved';
    } catch (error) {
      return (error as { name?: string })?.name === 'AbortError' ? 'cancelled' : 'failed';
    }
  }
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return 'downloaded';
}

/**
 * "Save as" for a local file. In the shell: the save dialog, then a direct copy; only when that
 * fails are the bytes read (asset URL, else `readBytes`) and written. In a plain browser the bytes
 * go to the browser's save picker or a download; without bytes the path is copied and its folder
 * shown so the user can copy the file by hand.
 */
export async function saveLocalFileAs(path: string, readBytes?: () => Promise<Uint8Array | null>): Promise<SaveOutcome> {
  const name = fileNameFromLocalPath(path);
  const read = async () => (isInShell() ? await bytesFromAssetUrl(path) : null) ?? (readBytes ? await readBytes().catch(() => null) : null);
  if (isInShell()) {
    let destination: string | null;
    try {
      destination = await chooseSaveAsPath(name);
    } catch {
      return 'failed';
    }
    if (!destination) return 'cancelled';
    try {
      await shellInvoke('copy_local_file', { source: path, destination });
      return 'saved';
    } catch {
      const bytes = await read();
      return bytes && (await writeBytes(destination, bytes)) ? 'saved' : 'failed';
    }
  }
  const bytes = await read();
  if (bytes) return browserSave(bytes, name);
  try {
    await navigator.clipboard.writeText(path);
    await revealLocalFileInFolder(path);
    return 'revealed-fallback';
  } catch {
    return 'failed';
  }
}

/** "Save as" for content held in memory (an artifact's source, a generated file). */
export async function saveBlobAs(blob: Blob, fileName: string): Promise<SaveOutcome> {
  if (!isInShell()) return browserSave(blob, fileName);
  let destination: string | null;
  try {
    destination = await chooseSaveAsPath(fileName);
  } catch {
    return 'failed';
  }
  if (!destination) return 'cancelled';
  return (await writeBytes(destination, new Uint8Array(await blob.arrayBuffer()))) ? 'saved' : 'failed';
}

/** "Save as" for media given by URL (a data URL, a blob URL or the shell's asset URL). */
export async function saveMediaUrlAs(url: string, fileName: string): Promise<SaveOutcome> {
  let blob: Blob;
  try {
    const response = await fetch(url);
    if (!response.ok) return 'failed';
    blob = await response.blob();
  } catch {
    return 'failed';
  }
  return saveBlobAs(blob, fileName);
}

export type RootPresence = 'unknown' | 'present' | 'absent';
const rootPresence = new Map<string, RootPresence>();

/**
 * Whether paths under a root exist on this machine, asked once per root and remembered, so that
 * paths a remote host reports are not offered local actions.
 */
export async function probeLocalFilesystemRoot(root: string): Promise<RootPresence> {
  const known = rootPresence.get(root);
  if (known && known !== 'unknown') return known;
  if (!isInShell()) return 'unknown';
  try {
    const present = await shellInvoke<boolean>('path_exists_locally', { path: root });
    const answer: RootPresence = present ? 'present' : 'absent';
    rootPresence.set(root, answer);
    return answer;
  } catch {
    return 'unknown';
  }
}
