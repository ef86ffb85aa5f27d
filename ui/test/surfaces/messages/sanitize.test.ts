import { describe, expect, it } from 'vitest';
import { renderMarkdownBlocks } from '../../../src/surfaces/messages/markdown/render';
import { sanitizeHtml, sanitizeSvg } from '../../../src/surfaces/messages/markdown/sanitize';

function htmlOf(markdown: string): string {
  return renderMarkdownBlocks(markdown)
    .map((b) => (b.type === 'html' ? b.html : ''))
    .join('');
}

function assertInert(html: string) {
  const box = document.createElement('div');
  box.innerHTML = html;
  expect(box.querySelector('script')).toBeNull();
  for (const el of Array.from(box.querySelectorAll('*'))) {
    for (const attr of Array.from(el.attributes)) {
      expect(attr.name.startsWith('on'), `${el.tagName} ${attr.name}`).toBe(false);
      if (['href', 'src', 'xlink:href', 'action', 'formaction'].includes(attr.name)) {
        expect(attr.value.replace(/\s/g, '').toLowerCase()).not.toMatch(/^(javascript|vbscript|data:text\/html)/);
      }
    }
  }
}

const PAYLOADS: [string, string][] = [
  ['script tag', '<script>alert(1)</script>'],
  ['img onerror', '<img src=x onerror="alert(1)">'],
  ['javascript link', '<a href="javascript:alert(1)">x</a>'],
  ['svg onload', '<svg onload="alert(1)"><circle r="4"/></svg>'],
  ['svg script', '<svg><script>alert(1)</script></svg>'],
  ['svg animate href', '<svg><a><animate attributeName="href" to="javascript:alert(1)"/><text>x</text></a></svg>'],
  ['iframe srcdoc', '<iframe srcdoc="<script>alert(1)</script>"></iframe>'],
  ['entity-encoded scheme', '<a href="jav&#x61;script:alert(1)">x</a>'],
];

describe('sanitiser', () => {
  it.each(PAYLOADS)('strips %s from raw HTML', (_name, payload) => {
    assertInert(sanitizeHtml(payload));
    assertInert(sanitizeSvg(payload));
  });

  it.each(PAYLOADS)('renders %s written in Markdown as inert text', (_name, payload) => {
    const html = htmlOf(`Before ${payload} after`);
    assertInert(html);
    // Raw HTML never renders as elements; its text stays readable.
    expect(html).toContain('&lt;');
  });

  it.each([
    ['markdown link', '[click](javascript:alert(1))'],
    ['autolink', '<javascript:alert(1)>'],
    ['image', '![x](javascript:alert(1))'],
    ['reference', '[x][r]\n\n[r]: javascript:alert(1)'],
    ['data url link', '[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)'],
  ])('neutralises a %s with a javascript: target', (_name, markdown) => {
    assertInert(htmlOf(markdown));
  });

  it('keeps safe links opening in a new context without opener', () => {
    const box = document.createElement('div');
    box.innerHTML = htmlOf('[site](https://example.com/a?b=1)');
    const a = box.querySelector('a.md-link');
    expect(a?.getAttribute('href')).toBe('https://example.com/a?b=1');
    expect(a?.getAttribute('target')).toBe('_blank');
    expect(a?.getAttribute('rel')).toBe('noopener noreferrer');
  });
});
