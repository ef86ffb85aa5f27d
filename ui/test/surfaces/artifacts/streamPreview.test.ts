import { describe, expect, it } from 'vitest';
import { buildArtifactDocument, contentSecurityPolicy } from '../../../src/surfaces/artifacts/artifactDocument';
import { rampPrefixes, receivedSize, streamingPreview } from '../../../src/surfaces/artifacts/streamPreview';

describe('streaming preview', () => {
  it.each([
    ['no container yet', '<p>hello', ''],
    ['an open container is closed', '<div><p>hel', '<div><p>hel</p></div>'],
    ['a dangling entity is dropped', '<div>a &am', '<div>a </div>'],
    ['scripts and handlers never run', '<div onclick="x()"><script>alert(1)</script><a href="javascript:x()">a</a>', '<div><a href="#">a</a></div>'],
    ['an unfinished script is cut', '<div>ok</div><script>var a', '<div>ok</div>'],
    ['frames are removed', '<div>x<iframe src="/y"></iframe></div>', '<div>x</div>'],
    ['classed content waits for its stylesheet', '<div>top</div><div class="card">styled', '<div>top</div>'],
    ['styles move to the front', '<div class="c">x</div><style>.c{}</style>', '<style>.c{}</style><div class="c">x</div>'],
    ['an empty container shows nothing', '<div><span>  </span>', ''],
    ['an svg shape counts as content', '<svg viewBox="0 0 1 1"><rect width="1"/><circle r=', '<svg viewBox="0 0 1 1"><rect width="1"/></svg>'],
  ])('%s', (_name, partial, want) => {
    expect(streamingPreview(partial)).toBe(want);
  });

  it('splits a large first update into at most 8 growing, distinct previews ending with the whole', () => {
    const source = `<div>${Array.from({ length: 200 }, (_, i) => `<p>row ${i} ${'x'.repeat(20)}</p>`).join('')}</div>`;
    const steps = rampPrefixes(source);
    expect(steps.length).toBeGreaterThan(1);
    expect(steps.length).toBeLessThanOrEqual(9);
    expect(new Set(steps).size).toBe(steps.length);
    for (let i = 1; i < steps.length; i += 1) expect((steps[i] as string).length).toBeGreaterThan((steps[i - 1] as string).length);
    expect(steps.at(-1)).toBe(streamingPreview(source));
  });

  it('sizes read as bytes under 1 KiB, else KB', () => {
    expect([0, 1023, 1024, 15360].map(receivedSize)).toEqual(['0 B', '1023 B', '1.0 KB', '15.0 KB']);
  });
});

describe('artifact document', () => {
  const options = { theme: 'dark' as const, frameMode: 'inline-flow' as const };
  it('has the strict policy: no network, forms, plug-ins, and only the allowed frame origins', () => {
    const csp = contentSecurityPolicy();
    expect(csp).toContain("default-src 'none'");
    expect(csp).toContain("connect-src 'none'");
    expect(csp).toContain("form-action 'none'");
    expect(csp).toContain("object-src 'none'");
    expect(csp).toMatch(/frame-src https:\/\/www\.youtube\.com /);
    expect(contentSecurityPolicy('none')).toContain("frame-src 'none'");
  });

  it('wraps a fragment, and puts the head parts into a whole document in place', () => {
    const fragment = buildArtifactDocument({ id: 'chan', documentKind: 'fragment', source: '' }, '<p>x</p>', options);
    expect(fragment).toMatch(/^<!doctype html><html lang="en" data-frame-mode="inline-flow"><head><meta charset="utf-8">/);
    expect(fragment).toContain('<meta name="tavro-artifact-channel" content="chan">');
    expect(fragment).toContain('--tavro-artifact-text: #f3f4f6;');
    expect(fragment).toContain('<div class="tavro-artifact-root"><p>x</p></div>');
    const page = '<!doctype html><html data-frame-mode="canvas" class="k"><head><title>T</title></head><body><p>y</p></body></html>';
    const doc = buildArtifactDocument({ id: 'chan', documentKind: 'document', source: page }, page, options);
    expect(doc).toMatch(/<html class="k" data-frame-mode="inline-flow"><head><meta charset="utf-8">/);
    expect(doc).toMatch(/<title>T<\/title><style data-tavro-artifact-guard>[\s\S]*<\/head><body><p>y<\/p><\/body><\/html>$/);
    const bare = buildArtifactDocument({ id: 'chan', documentKind: 'document', source: '' }, '<!doctype html><p>z</p>', options);
    expect(bare).toMatch(/<html data-frame-mode="inline-flow"><head>[\s\S]*<\/head><body><p>z<\/p><\/body><\/html>$/);
  });
});
