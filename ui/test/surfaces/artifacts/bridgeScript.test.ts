import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import { buildArtifactDocument } from '../../../src/surfaces/artifacts/artifactDocument';

// The bridge runs inside the artifact's own document; here it runs in a jsdom window that plays
// the frame, with the test posting messages as its parent would.
const SOURCE = '<div class="card"><h3 id="status">waiting</h3><script>window.__runs = (window.__runs || 0) + 1; document.getElementById("status").textContent = "ran " + window.__runs;</script></div>';
const CLEANED = '<div class="card"><h3 id="status">waiting</h3></div>';

function openDocument(streaming: boolean) {
  const html = buildArtifactDocument({ id: 'chan', documentKind: 'fragment', source: SOURCE }, streaming ? '' : SOURCE, {
    theme: 'dark',
    frameMode: 'inline-flow',
    streaming,
  });
  const dom = new JSDOM(html, { runScripts: 'dangerously', pretendToBeVisual: true });
  const { window } = dom;
  const send = (revision: number, source: string, final = false) =>
    window.dispatchEvent(
      new window.MessageEvent('message', {
        source: window,
        data: { type: 'tavro-artifact:stream-update', channelId: 'chan', revision, source, frameMode: 'inline-flow', final },
      }),
    );
  const status = () => window.document.getElementById('status')?.textContent ?? null;
  const runs = () => (window as unknown as { __runs?: number }).__runs ?? 0;
  return { send, status, runs };
}

describe('artifact bridge and stream updates', () => {
  it('a streamed document patches updates in, runs scripts once on the final one, then ignores more', () => {
    const frame = openDocument(true);
    frame.send(1, CLEANED);
    expect(frame.status()).toBe('waiting');
    frame.send(1, '<p>stale</p>');
    expect(frame.status()).toBe('waiting');
    frame.send(2, SOURCE, true);
    expect([frame.status(), frame.runs()]).toEqual(['ran 1', 1]);
    frame.send(3, CLEANED, true);
    expect([frame.status(), frame.runs()]).toEqual(['ran 1', 1]);
  });

  it('a finished document keeps what its script did when a late stream update reaches it', () => {
    const frame = openDocument(false);
    expect(frame.status()).toBe('ran 1');
    frame.send(5, CLEANED);
    frame.send(6, SOURCE, true);
    expect([frame.status(), frame.runs()]).toEqual(['ran 1', 1]);
  });
});
