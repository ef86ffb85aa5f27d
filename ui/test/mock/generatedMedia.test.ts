// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MEDIA_READ_WHOLE_LIMIT } from '../../src/host/mock/media';
import { makeHarness } from './harness';

describe('generated media', () => {
  it('an image tool ends with its pictures attached, and media/read gives their bytes', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.promptAndFinish(sessionId, 'draw __TAVRO_MEDIA__');
    const end = h.events().find((event) => event.type === 'tool/end' && event.toolName === 'generate_image');
    const attachments = end?.attachments as { id: string; mimeType: string; name: string; sessionId: string }[];
    expect(attachments.map((a) => [a.name, a.mimeType, a.sessionId])).toEqual([
      ['dusk-gradient.jpg', 'image/jpeg', sessionId],
      ['tile-pattern.jpg', 'image/jpeg', sessionId],
    ]);
    const read = await h.call<{ status: string; mimeType: string; base64Data: string }>('media/read', { input: { sessionId, assetId: attachments[0]!.id } });
    expect(read.status).toBe('ready');
    expect(read.mimeType).toBe('image/jpeg');
    // A JPEG starts with the start-of-image marker.
    expect(atob(read.base64Data).slice(0, 2)).toBe('\xff\xd8');
    // The transcript keeps them for a later resume.
    const resumed = await h.call<{ messages: { role: string; attachments: { id: string }[] }[] }>('session/messages', { sessionId });
    expect(resumed.messages.find((m) => m.role === 'assistant')?.attachments.map((a) => a.id)).toEqual(attachments.map((a) => a.id));
  });

  it('refuses a whole read of a large asset and serves it in 3-byte-aligned pieces', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    const bytes = MEDIA_READ_WHOLE_LIMIT + 5;
    const base64 = btoa('x'.repeat(bytes));
    const { asset } = await h.call<{ asset: { id: string } }>('media/save', { input: { sessionId, mimeType: 'image/png', base64Data: base64 } });
    const whole = await h.send('media/read', { input: { sessionId, assetId: asset.id } });
    expect(whole.success).toBe(false);
    expect(whole.error).toMatch(/^media-too-large/);
    const first = await h.call<{ base64Data: string; offset: number; byteSize: number }>('media/read', { input: { sessionId, assetId: asset.id, offset: 0, length: 3 * 1024 * 1024 } });
    const rest = await h.call<{ base64Data: string; offset: number }>('media/read', { input: { sessionId, assetId: asset.id, offset: 3 * 1024 * 1024 } });
    expect(first.byteSize).toBe(bytes);
    expect(first.base64Data + rest.base64Data).toBe(base64);
    for (const bad of [{ offset: 1 }, { offset: 0, length: 4 }, { offset: bytes + 3 }]) {
      expect((await h.send('media/read', { input: { sessionId, assetId: asset.id, ...bad } })).success).toBe(false);
    }
  });
});
