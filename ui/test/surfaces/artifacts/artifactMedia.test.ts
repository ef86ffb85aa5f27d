import { describe, expect, it, vi } from 'vitest';
import { ARTIFACT_MEDIA_BUDGET, inlineArtifactMedia } from '../../../src/surfaces/artifacts/artifactMedia';

const A = '0b9e7c52-1f0a-4a8e-9d0b-3c1f2e4d5a61';
const B = '7d3c2b1a-9e8f-4a7b-8c6d-5e4f3a2b1c0d';

describe('session images in artifacts', () => {
  it('gives each named image its data URL, replacing a src it had, and leaves unreadable ones', async () => {
    const source = `<img data-tavro-media="${A}" alt="a"><img src="x.png" data-tavro-media='${B}'><img src="keep.png">`;
    const read = vi.fn(async (id: string) => (id === A ? 'data:image/png;base64,AAAA' : null));
    expect(await inlineArtifactMedia(source, read)).toBe(`<img src="data:image/png;base64,AAAA" data-tavro-media="${A}" alt="a"><img src="x.png" data-tavro-media='${B}'><img src="keep.png">`);
    expect(read.mock.calls.map((c) => c[0])).toEqual([A, B]);
  });

  it('stops adding images once the budget is spent, and says so', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const big = `data:image/png;base64,${'A'.repeat(ARTIFACT_MEDIA_BUDGET - 32)}`;
    const out = await inlineArtifactMedia(`<img data-tavro-media="${A}"><img data-tavro-media="${B}">`, async (id) => (id === A ? big : 'data:image/png;base64,BBBB'));
    expect(out).toBe(`<img src="${big}" data-tavro-media="${A}"><img data-tavro-media="${B}">`);
    expect(warn).toHaveBeenCalledWith('[artifact-media] image skipped: over the per-artifact inline budget');
    warn.mockRestore();
  });

  it('does not write what is no image data URL into the document', async () => {
    const source = `<img data-tavro-media="${A}">`;
    expect(await inlineArtifactMedia(source, async () => 'javascript:alert(1)')).toBe(source);
    expect(await inlineArtifactMedia(source, async () => 'data:image/png;base64,"onerror="x')).toBe(`<img src="data:image/png;base64,%22onerror=%22x" data-tavro-media="${A}">`);
  });
});
