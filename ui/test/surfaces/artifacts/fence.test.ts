import { describe, expect, it } from 'vitest';
import { classifyFence, parseFenceInfo } from '../../../src/surfaces/artifacts/fence';
import { DEFAULT_ARTIFACT_SETTINGS } from '../../../src/surfaces/artifacts/settings';

const settings = DEFAULT_ARTIFACT_SETTINGS;
const PAGE = '<div class="x"><h1>Hi</h1></div>';

describe('fence classification', () => {
  const cases: { name: string; info: string; source: string; htmlUiMode?: boolean; streaming?: boolean; opts?: Partial<typeof settings>; want: string }[] = [
    { name: 'explicit kind is always an artifact', info: 'artifact-html', source: '<b>x</b>', htmlUiMode: false, want: 'artifact' },
    { name: 'ui_html alias', info: 'ui_html', source: PAGE, want: 'artifact' },
    { name: 'native html layout with UI mode', info: 'html', source: PAGE, want: 'artifact' },
    { name: 'native html without UI mode stays code', info: 'html', source: PAGE, htmlUiMode: false, want: 'code' },
    { name: 'a lone inline tag stays code', info: 'html', source: '<b>bold</b>', want: 'code' },
    { name: 'a whole document', info: 'htm', source: '<!doctype html><html><body>x</body></html>', want: 'artifact' },
    { name: 'svg source', info: 'svg', source: '<svg viewBox="0 0 1 1"><rect/></svg>', want: 'artifact' },
    { name: 'svg fence without svg markup stays code', info: 'svg', source: 'M0 0 L1 1', want: 'code' },
    { name: 'other languages stay code', info: 'ts', source: PAGE, want: 'code' },
    { name: 'an html fence holding only TODO is blocked as empty', info: 'html', source: 'TODO', want: 'blocked-empty' },
    { name: 'placeholder explicit', info: 'artifact-html', source: '  TODO  ', want: 'blocked-empty' },
    { name: 'html comment placeholder', info: 'artifact-html', source: '<!-- visible content here -->', want: 'blocked-empty' },
    { name: 'placeholder while streaming is not blocked', info: 'artifact-html', source: 'todo', streaming: true, want: 'artifact' },
    { name: 'over maxBytes', info: 'artifact-html', source: `<div>${'é'.repeat(60)}</div>`, opts: { maxBytes: 100 }, want: 'blocked-too-large' },
    { name: 'external script', info: 'artifact-html', source: '<script src="https://cdn.example/x.js"></script><div>x</div>', want: 'blocked-external-resource' },
    {
      name: 'external script with only script blocking',
      info: 'artifact-html',
      source: '<script src="//cdn.example/x.js"></script>',
      opts: { blockExternalResources: false },
      want: 'blocked-external-resource',
    },
    {
      name: 'external image allowed when resources are not blocked',
      info: 'artifact-html',
      source: '<div><img src="https://img.example/a.png"></div>',
      opts: { blockExternalResources: false },
      want: 'artifact',
    },
    { name: 'external image blocked by default', info: 'artifact-html', source: '<div><img src="https://img.example/a.png"></div>', want: 'blocked-external-resource' },
    { name: 'session media image is not external', info: 'artifact-html', source: '<div><img data-tavro-media="id" src="https://x.example/a.png"></div>', want: 'artifact' },
    { name: 'allowed video embed', info: 'artifact-html', source: '<div><iframe src="https://www.youtube.com/embed/abc"></iframe></div>', want: 'artifact' },
    { name: 'other nested frame', info: 'artifact-html', source: '<div><iframe src="https://evil.example/"></iframe></div>', want: 'blocked-external-resource' },
  ];
  it.each(cases)('$name', ({ info, source, htmlUiMode = true, streaming = false, opts = {}, want }) => {
    const decision = classifyFence({ info, source, ordinal: 0, htmlUiMode, streaming, settings: { ...settings, ...opts } });
    expect(decision.kind === 'blocked' ? decision.reason : decision.kind).toBe(want);
  });

  it('reads title, surface and the streaming token from the info string', () => {
    expect(parseFenceInfo('HTML title="My Board" surface=canvas tavro-stream-artifact')).toEqual({
      kind: 'html',
      attributes: { title: 'My Board', surface: 'canvas' },
      streaming: true,
    });
    const d = classifyFence({ info: "artifact-html artifact_title='Chart' surface=canvas", source: PAGE, messageId: 'm1', ordinal: 2, htmlUiMode: true, settings });
    expect(d.kind === 'artifact' && d.descriptor).toMatchObject({ id: 'm1-artifact-2', title: 'Chart', surface: 'canvas', declaration: 'explicit', documentKind: 'fragment' });
    const svg = classifyFence({ info: 'svg', source: '<svg></svg>', ordinal: 0, htmlUiMode: true, settings });
    expect(svg.kind === 'artifact' && svg.descriptor.title).toBe('SVG');
    expect(svg.kind === 'artifact' && svg.descriptor.id).toMatch(/^artifact-0-[0-9a-z]+$/);
  });
});
