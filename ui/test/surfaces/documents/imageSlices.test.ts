import { describe, expect, it, vi } from 'vitest';
import type { HostResponse } from '../../../src/host/protocol';
import { loadDocument, type DocumentReader, type PreviewState } from '../../../src/surfaces/documents/loadDocument';

const MiB = 1024 * 1024;
const CHUNK = 3 * 65536;

/**
 * A host holding one 5 MiB PNG announced in slices; it records how many slice reads were in flight
 * at once. `bad` changes one slice's reply.
 */
function sliceHost(options: { chunk?: unknown; bad?: (offset: number) => Partial<HostResponse> | null } = {}) {
  const byteSize = 5 * MiB;
  const base64 = btoa(String.fromCharCode(...Array.from({ length: 3 * 1024 }, (_, i) => i % 251))).repeat(byteSize / (3 * 1024));
  let inFlight = 0;
  let most = 0;
  const slices: number[] = [];
  const reader: DocumentReader = {
    supports: () => true,
    projectPath: '/p/app',
    sessionId: 's1',
    remote: false,
    messages: [],
    request: async (command) => {
      if (command.type !== 'project/read-file') return { id: 'x', success: false, error: 'unsupported' } as HostResponse;
      const range = command.previewRange as { offset: number; length: number } | undefined;
      if (!range) {
        return { id: 'x', success: true, data: { isBinary: true, mimeHint: 'image/png', byteSize, previewThumbDataUrl: 'data:image/png;base64,THUMB', previewChunkBytes: options.chunk ?? CHUNK } } as HostResponse;
      }
      inFlight += 1;
      most = Math.max(most, inFlight);
      slices.push(range.offset);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight -= 1;
      const changed = options.bad?.(range.offset);
      if (changed) return { id: 'x', success: true, ...changed } as HostResponse;
      const end = Math.min(byteSize, range.offset + range.length);
      return { id: 'x', success: true, data: { previewChunk: { offset: range.offset, base64Data: base64.slice((range.offset / 3) * 4, Math.ceil(end / 3) * 4) } } } as HostResponse;
    },
  };
  return { reader, base64, stats: () => ({ most, slices }) };
}

describe('an image announced in slices', () => {
  it('shows its thumbnail first, then the image joined from at most three parallel slice reads', async () => {
    const { reader, base64, stats } = sliceHost();
    const shown: PreviewState[] = [];
    const final = await loadDocument({ path: 'docs/shot.png', relativePath: 'docs/shot.png' }, reader, (state) => shown.push(state));
    expect(shown[0]).toMatchObject({ status: 'ready', media: { dataUrl: 'data:image/png;base64,THUMB' } });
    expect(final).toMatchObject({ status: 'ready', provenance: 'project-current', media: { mimeType: 'image/png', byteSize: 5 * MiB } });
    expect(final.status === 'ready' && final.media?.dataUrl).toBe(`data:image/png;base64,${base64}`);
    expect(stats().most).toBe(3);
    expect(stats().slices).toHaveLength(Math.ceil((5 * MiB) / CHUNK));
  });

  it.each([
    ['a chunk size that is no multiple of 3', { chunk: 65536 }, 'Host announced an invalid preview chunk size: 65536'],
    ['a negative chunk size', { chunk: -3 }, 'Host announced an invalid preview chunk size: -3'],
    ['a slice at another offset', { bad: (offset: number) => (offset === CHUNK ? { data: { previewChunk: { offset: 0, base64Data: 'AAAA' } } } : null) }, 'Host returned no preview slice (it may need an update)'],
    ['a reply without a slice', { bad: (offset: number) => (offset === 0 ? { data: { content: '' } } : null) }, 'Host returned no preview slice (it may need an update)'],
  ])('keeps the thumbnail and says why after %s', async (_name, options, message) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { reader } = sliceHost(options);
    const final = await loadDocument({ path: 'docs/shot.png', relativePath: 'docs/shot.png' }, reader);
    expect(final).toMatchObject({ status: 'ready', media: { dataUrl: 'data:image/png;base64,THUMB' } });
    expect(warn).toHaveBeenCalledWith('[active-document] Unable to assemble image preview.', expect.objectContaining({ message }));
    warn.mockRestore();
  });
});
