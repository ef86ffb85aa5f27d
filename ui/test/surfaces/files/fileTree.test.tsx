import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { projectImage } from '../../../src/host/mock/projectImages';
import type { HostClientPort } from '../../../src/state/hostPort';
import { FileTree } from '../../../src/surfaces/files/FileTree';
import { makeHarness } from '../../mock/harness';

afterEach(cleanup);

const ROOT = '/work/demo';

// The page's own mock host, so the tree reads the same files the app shows in a browser.
async function mockHost(): Promise<{ client: HostClientPort; sent: { type: string; [field: string]: unknown }[] }> {
  const { backend, call } = makeHarness();
  await call('project/open', { path: ROOT });
  const sent: { type: string; [field: string]: unknown }[] = [];
  const client = {
    request: async (command: { type: string }) => {
      sent.push(command);
      return backend.handle({ ...command, id: `c${sent.length}` });
    },
    subscribe: () => () => {},
    isReady: () => true,
    getTransport: () => 'mock',
    supportsCommand: () => true,
  } as unknown as HostClientPort;
  return { client, sent };
}

describe('file tree', () => {
  it('without a project offers "Open Folder", which opens the chooser', () => {
    const open = vi.fn();
    render(<FileTree client={null} projectPath={null} onOpenFolder={open} />);
    fireEvent.click(screen.getByRole('button', { name: '打开文件夹' }));
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('previews a picture at once, then swaps in the full one from the host', async () => {
    const { client, sent } = await mockHost();
    render(<FileTree client={client} projectPath={ROOT} />);
    fireEvent.click(await screen.findByText('docs'));
    fireEvent.click(await screen.findByText('overview.jpg'));

    const image = projectImage('docs/overview.jpg')!;
    const preview = await screen.findByAltText('docs/overview.jpg');
    expect(preview.getAttribute('src')).toBe(image.previewDataUrl);
    expect(preview.getAttribute('width')).toBe(String(image.width));
    expect(screen.getByText('正在加载原图…')).toBeTruthy();

    // A plain browser cannot read the disk: the host is asked for the full picture.
    await vi.waitFor(() => expect(sent.some((command) => command.type === 'project/read-file' && command.includeFullImage === true)).toBe(true));
    const loader = await vi.waitFor(() => {
      const hidden = document.querySelector<HTMLImageElement>('.tavro-files-image img[hidden]');
      if (!hidden) throw new Error('the full picture is not loading yet');
      return hidden;
    });
    expect(loader.getAttribute('src')).toBe(image.dataUrl);
    fireEvent.load(loader);
    expect(screen.getByAltText('docs/overview.jpg').getAttribute('src')).toBe(image.dataUrl);
    expect(screen.queryByText('正在加载原图…')).toBeNull();
  });

  it('keeps the preview and says so when the full picture fails to load', async () => {
    const { client } = await mockHost();
    render(<FileTree client={client} projectPath={ROOT} />);
    fireEvent.click(await screen.findByText('docs'));
    fireEvent.click(await screen.findByText('overview.jpg'));
    const loader = await vi.waitFor(() => {
      const hidden = document.querySelector<HTMLImageElement>('.tavro-files-image img[hidden]');
      if (!hidden) throw new Error('the full picture is not loading yet');
      return hidden;
    });
    fireEvent.error(loader);
    expect(screen.getByText('原图加载失败，当前为预览图')).toBeTruthy();
    expect(screen.getByAltText('docs/overview.jpg').getAttribute('src')).toBe(projectImage('docs/overview.jpg')!.previewDataUrl);
  });

  it('the rail between tree and preview moves with the keyboard, within its bounds, and remembers', async () => {
    localStorage.removeItem('tavro.desktop.fileTreeRailWidth');
    const { client } = await mockHost();
    render(<FileTree client={client} projectPath={ROOT} />);
    fireEvent.click(await screen.findByText('README.md'));
    const rail = await screen.findByRole('separator', { name: '拖动调整文件树宽度，双击恢复默认' });
    fireEvent.keyDown(rail, { key: 'ArrowRight' });
    expect(rail.getAttribute('aria-valuenow')).toBe('236');
    expect(localStorage.getItem('tavro.desktop.fileTreeRailWidth')).toBe('236');
    for (let i = 0; i < 40; i++) fireEvent.keyDown(rail, { key: 'ArrowLeft' });
    expect(rail.getAttribute('aria-valuenow')).toBe('160');
    fireEvent.keyDown(rail, { key: 'Home' });
    expect(rail.getAttribute('aria-valuenow')).toBe('220');
    expect(localStorage.getItem('tavro.desktop.fileTreeRailWidth')).toBeNull();
  });

  it('shows a text file as text', async () => {
    const { client } = await mockHost();
    render(<FileTree client={client} projectPath={ROOT} />);
    fireEvent.click(await screen.findByText('README.md'));
    expect((await screen.findByTestId('file-preview')).textContent).toContain('A project opened in the mock host.');
  });
});
