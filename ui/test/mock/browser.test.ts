import { describe, expect, it } from 'vitest';
import { checkInline, readFrame } from '../../src/surfaces/browser/frameRules';
import { makeHarness } from './harness';

const frames = (h: ReturnType<typeof makeHarness>) => h.pushesOfType('browser/frame').map((push) => readFrame(push as Record<string, unknown>)!);

describe('mock browser', () => {
  it('starts, then streams small JPEG frames the panel accepts, newer on every change', async () => {
    const h = makeHarness();
    await h.call('browser/start', { leaseId: 'lease-a' });
    expect(h.pushesOfType('browser/state').at(-1)).toMatchObject({ lifecycle: 'starting', mirror: 'off' });
    h.clock.advance(100);
    expect(h.pushesOfType('browser/state').at(-1)).toMatchObject({ lifecycle: 'ready', mirror: 'streaming', url: 'about:blank', title: 'New tab' });
    await h.call('browser/navigate', { url: 'https://example.com/' });
    await h.call('browser/input', { events: [{ type: 'mouse', action: 'down', x: 10, y: 20, button: 'left' }] });
    const shown = frames(h);
    expect(shown).toHaveLength(3);
    for (const frame of shown) {
      expect(frame.payload.kind).toBe('inline');
      const dataUrl = frame.payload.kind === 'inline' ? frame.payload.dataUrl : '';
      expect(checkInline(dataUrl)).toHaveProperty('body');
      expect(dataUrl.length).toBeLessThan(1500);
    }
    expect(new Set(shown.map((frame) => frame.payload.kind === 'inline' && frame.payload.dataUrl)).size).toBe(3);
    expect(Number(shown[2]!.meta.frameId)).toBeGreaterThan(Number(shown[1]!.meta.frameId));
    expect(h.pushesOfType('browser/state').at(-1)).toMatchObject({ title: 'example.com · mouse down 10,20' });
  });

  it('fails a load without a new frame, refuses a stale target and guards the follow viewport', async () => {
    const h = makeHarness();
    await h.call('browser/start', { leaseId: 'lease-a' });
    h.clock.advance(100);
    const before = frames(h).length;
    expect(await h.send('browser/navigate', { url: 'https://nowhere.invalid/' })).toMatchObject({ success: false, error: 'net::ERR_NAME_NOT_RESOLVED at https://nowhere.invalid/' });
    expect(frames(h)).toHaveLength(before);
    const state = h.pushesOfType('browser/state').at(-1) as Record<string, unknown>;
    const stale = { generation: state.generation, pageId: 'another-page', documentRevision: 1 };
    expect(await h.send('browser/input', { events: [], target: stale })).toMatchObject({ success: false, problem: { code: 'browser-target-stale' } });

    await h.call('browser/resize', { width: 400, height: 300, leaseId: 'lease-a', mode: 'follow', origin: 'follow' });
    expect(await h.send('browser/resize', { width: 500, height: 300, leaseId: 'lease-b', mode: 'follow', origin: 'follow' })).toMatchObject({ success: false, problem: { code: 'browser-viewport-owned' } });
    await h.call('browser/resize', { width: 500, height: 300, leaseId: 'lease-b', mode: 'follow', origin: 'follow', claim: true });
    expect(h.pushesOfType('browser/state').at(-1)).toMatchObject({ viewport: { mode: 'follow', width: 500, height: 300, followLeaseId: 'lease-b' } });
  });
});
