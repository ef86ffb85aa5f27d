import { describe, expect, it, vi } from 'vitest';
import { imageHeader, imageMenu, imageSaveName, runImageAction, type MediaImageTarget } from '../../../src/surfaces/contextActions/imageMenu';
import { buildMenu, runnableEntries, type MenuEntry } from '../../../src/surfaces/contextActions/menus';

const image = (fields: Partial<MediaImageTarget> = {}): MediaImageTarget => ({
  surface: 'media-image',
  label: 'cat.png',
  fileName: 'cat.png',
  mimeType: 'image/png',
  attachment: null,
  assetId: 'a1',
  srcUrl: 'data:image/png;base64,AAAA',
  inLightbox: false,
  ...fields,
});

const caps = { hasProject: true, canReveal: true, sideChatAvailable: true, applyAvailable: true, openChangedFilesAvailable: true, canSendPreset: true, canSaveAs: false, canAddMediaAttachment: true };

function shown(entries: MenuEntry[]): string[] {
  return entries.map((e) => (e.type === 'item' ? `${e.action}${e.disabled ? `(${e.disabled})` : ''}` : e.type === 'separator' ? '—' : 'more'));
}

describe('image menu', () => {
  it.each([
    ['in the transcript', image(), caps, ['save-as', 'copy-image', 'open', '—', 'add-to-chat', 'ask-about']],
    ['with a local file', image({ absolutePath: '/home/me/cat.png' }), caps, ['save-as', 'copy-image', 'open', '—', 'add-to-chat', 'ask-about', '—', 'reveal']],
    ['in the lightbox', image({ inLightbox: true }), caps, ['save-as', 'copy-image', '—', 'add-to-chat', 'ask-about']],
    ['without a chat', image(), { ...caps, canSendPreset: false }, ['save-as', 'copy-image', 'open', '—', 'add-to-chat(noChat)', 'ask-about(noChat)']],
    ['not yet readable', image({ srcUrl: undefined }), caps, ['save-as(unavailable)', 'copy-image(unavailable)', 'open', '—', 'add-to-chat(noChat)', 'ask-about(noChat)']],
    ['with a remote file', image({ absolutePath: '/srv/cat.png' }), { ...caps, canReveal: false }, ['save-as', 'copy-image', 'open', '—', 'add-to-chat', 'ask-about']],
  ])('%s', (_name, target, capabilities, expected) => {
    expect(shown(buildMenu(target, capabilities))).toEqual(expected);
  });

  it('labels its open item "View image" and keeps only what the window can run', () => {
    const entries = runnableEntries(imageMenu(image(), caps), (action) => action !== 'copy-image');
    expect(entries.find((e) => e.type === 'item' && e.action === 'open')).toMatchObject({ label: 'action.view-image' });
    expect(shown(entries)).not.toContain('copy-image');
  });

  it.each([
    ['cat.png', 'image/png', { label: 'cat.png' }],
    ['', 'image/svg+xml', { key: 'header.image-ext', ext: 'SVG' }],
    ['remote-asset:0b1c', 'image/jpeg', { key: 'header.image-ext', ext: 'JPEG' }],
    ['3f2a9c1e-77aa-4c1e-9d5b-0123456789ab', 'image/x-portable-anymap', { key: 'header.image' }],
  ])('header for %j (%s)', (label, mimeType, expected) => {
    expect(imageHeader(image({ label, mimeType }))).toEqual(expected);
  });

  it.each([
    ['sunset.webp', 'image/webp', 'sunset.webp'],
    ['asset:91', 'image/jpeg', 'image.jpg'],
    ['3f2a9c1e-77aa-4c1e', 'image/svg+xml', 'image.svg'],
    ['', 'image/x-unknown', 'image.png'],
  ])('saves %j of %s as %s', (fileName, mimeType, expected) => {
    expect(imageSaveName(fileName, mimeType)).toBe(expected);
  });

  it('tells whether copying worked, and Ask about focuses the composer only after the image was added', async () => {
    const notify = vi.fn();
    const focusComposer = vi.fn();
    await runImageAction('copy-image', image(), { notify, focusComposer, copyImage: async () => true });
    await runImageAction('copy-image', image(), { notify, focusComposer, copyImage: async () => false });
    expect(notify.mock.calls).toEqual([
      ['success', 'notice.imageCopied'],
      ['error', 'notice.imageCopyFailed'],
    ]);
    notify.mockClear();
    await runImageAction('ask-about', image(), { notify, focusComposer, addMediaAttachment: async () => false });
    expect(focusComposer).not.toHaveBeenCalled();
    expect(notify).toHaveBeenCalledWith('error', 'notice.imageAttachFailed');
    await runImageAction('ask-about', image(), { notify, focusComposer, addMediaAttachment: async () => true });
    expect(focusComposer).toHaveBeenCalledTimes(1);
  });
});
