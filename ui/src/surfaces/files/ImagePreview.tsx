// A picture in the file tree's preview: the host's small preview at once, then the full picture
// (from the disk through the shell, else inline from the host) once it has loaded.
import { useEffect, useState } from 'react';
import { isInShell, localFileUrl } from '../../host/shell';
import type { HostClientPort } from '../../state/hostPort';
import { useSurfaceText } from '../text';
import { fileTreeTexts } from './files.i18n';

export interface ImagePreviewProps {
  client: HostClientPort;
  projectPath: string;
  relativePath: string;
  absolutePath: string;
  previewUrl: string;
  /** The full picture's size, when the host gave it. */
  size?: { width: number; height: number } | null;
}

type Full = { status: 'loading'; url: string | null } | { status: 'ready'; url: string } | { status: 'failed' };

/** The host's inline copy of the full picture, or null when it sends none. */
async function inlineFull(client: HostClientPort, projectPath: string, relativePath: string): Promise<string | null> {
  const response = await client.request({ type: 'project/read-file', projectPath, relativePath, includeFullImage: true });
  const dataUrl = (response.data as { dataUrl?: unknown } | undefined)?.dataUrl;
  return response.success && typeof dataUrl === 'string' && dataUrl.startsWith('data:image/') ? dataUrl : null;
}

export function ImagePreview({ client, projectPath, relativePath, absolutePath, previewUrl, size }: ImagePreviewProps) {
  const t = useSurfaceText(fileTreeTexts);
  // The disk copy only where the shell can serve it: a remote host's files are not on this machine.
  const fromDisk = isInShell() && client.getTransport() !== 'remote' && absolutePath.startsWith('/');
  const [full, setFull] = useState<Full>(() => ({ status: 'loading', url: fromDisk ? localFileUrl(absolutePath) : null }));

  // Without a disk copy (or once it failed) the host is asked for its inline one.
  const askHost = full.status === 'loading' && full.url === null;
  useEffect(() => {
    if (!askHost) return;
    let live = true;
    void inlineFull(client, projectPath, relativePath).then((url) => {
      if (live) setFull(url ? { status: 'loading', url } : { status: 'failed' });
    });
    return () => {
      live = false;
    };
  }, [askHost, client, projectPath, relativePath]);

  const failedToLoad = () => setFull((current) => (current.status === 'loading' && current.url?.startsWith('asset:') ? { status: 'loading', url: null } : { status: 'failed' }));
  return (
    <div className="tavro-files-image">
      {full.status === 'ready' ? (
        <img src={full.url} alt={relativePath} data-resolution="full" />
      ) : (
        <img src={previewUrl} alt={relativePath} data-resolution="preview" width={size?.width} height={size?.height} />
      )}
      {full.status === 'loading' && full.url && (
        <img hidden alt="" src={full.url} onLoad={() => setFull({ status: 'ready', url: full.url as string })} onError={failedToLoad} />
      )}
      {full.status === 'loading' && <p className="tavro-files-note">{t('loadingFull')}</p>}
      {full.status === 'failed' && <p className="tavro-files-note">{t('fullUnavailable')}</p>}
    </div>
  );
}
