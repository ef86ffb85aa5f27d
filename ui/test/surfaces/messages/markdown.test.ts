import { describe, expect, it } from 'vitest';
import { prepareMarkdown } from '../../../src/surfaces/messages/markdown/prepare';
import { MarkdownRenderer, renderMarkdownBlocks, settledBoundary, type MarkdownBlock } from '../../../src/surfaces/messages/markdown/render';

function dom(markdown: string, options: Parameters<typeof renderMarkdownBlocks>[1] = {}): HTMLElement {
  const box = document.createElement('div');
  box.innerHTML = renderMarkdownBlocks(markdown, options)
    .map((b) => (b.type === 'html' ? b.html : `<div data-block="${b.type}"></div>`))
    .join('');
  return box;
}

describe('markdown element mapping', () => {
  it('gives every element its class', () => {
    const box = dom(
      [
        '# Title',
        '',
        'Some *em* **strong** ~~gone~~ ==marked== x^2^ text.',
        '',
        '1. one',
        '2. two',
        '',
        '- [x] done',
        '- [ ] open',
        '',
        '| a | b |',
        '|:-:|--:|',
        '| 1 | 2 |',
        '',
        '---',
      ].join('\n'),
    );
    expect(box.querySelector('h1.md-h.md-h1')).not.toBeNull();
    expect(box.querySelector('p.md-p em.md-em')).not.toBeNull();
    expect(box.querySelector('strong.md-strong')).not.toBeNull();
    expect(box.querySelector('del.md-del')).not.toBeNull();
    expect(box.querySelector('mark.md-mark')?.textContent).toBe('marked');
    expect(box.querySelector('sup.md-sup')?.textContent).toBe('2');
    expect(box.querySelector('ol.md-list.md-list-ordered li.md-list-item')).not.toBeNull();
    const boxes = box.querySelectorAll<HTMLInputElement>('input.md-task-checkbox');
    expect(boxes).toHaveLength(2);
    expect(Array.from(boxes).every((b) => b.disabled)).toBe(true);
    expect(boxes[0]?.checked).toBe(true);
    const cells = box.querySelectorAll('.md-table-wrapper table.md-table th');
    expect(cells[0]?.getAttribute('data-align')).toBe('center');
    expect(cells[1]?.getAttribute('data-align')).toBe('right');
    expect(box.querySelector('hr.md-hr')).not.toBeNull();
  });

  it('turns marked blockquotes into callouts and leaves others as quotes', () => {
    const box = dom('> [!warning] Mind the gap\n\n> plain quote');
    const callout = box.querySelector('.md-callout.md-callout-warning');
    expect(callout?.querySelector('.md-callout-badge')?.textContent).toBe('WARNING');
    expect(callout?.textContent).toContain('Mind the gap');
    expect(box.querySelector('blockquote.md-blockquote')?.textContent).toContain('plain quote');
  });

  it('shows a fallback for an image without source', () => {
    const box = dom('![a chart]()');
    expect(box.querySelector('.md-image-fallback')?.textContent).toBe('a chart');
  });

  it('renders footnotes in their own section', () => {
    const box = dom('Claim[^1].\n\n[^1]: The source.');
    expect(box.querySelector('.md-footnote-ref')).not.toBeNull();
    expect(box.querySelector('.md-footnotes')?.textContent).toContain('The source.');
  });
});

describe('local paths and documents', () => {
  it('makes a drive-letter PDF path in prose a document chip, but not inside code', () => {
    const box = dom('See C:\\Users\\me\\report.pdf for details.\n\n```\nC:\\Users\\me\\report.pdf\n```');
    const chip = box.querySelector<HTMLElement>('.md-doc-chip');
    expect(chip?.dataset.docPath).toBe('C:\\Users\\me\\report.pdf');
    expect(box.querySelectorAll('.md-doc-chip')).toHaveLength(1);
    expect(box.querySelector('[data-block="code"]')).not.toBeNull();
  });

  it.each([
    ['file URL', '[report](file:///home/me/a%20b.md)', '/home/me/a b.md'],
    ['home path', '[notes](~/notes/todo.txt)', '~/notes/todo.txt'],
    ['markdown doc', '[Plan](docs/plan.md)', null],
  ])('rewrites a %s link', (_name, markdown, chipPath) => {
    const box = dom(markdown);
    if (chipPath) expect(box.querySelector<HTMLElement>('.md-doc-chip')?.dataset.docPath).toBe(chipPath);
    else expect(box.querySelector('code')?.textContent).toBe('docs/plan.md');
  });

  it.each(['https://example.com/a.md', 'mailto:me@example.com', '#section', 'src/*.ts'])('keeps %s as it is', (target) => {
    expect(prepareMarkdown(`[x](${target})`)).toBe(`[x](${target})`);
  });

  it('chips inline code naming a downloadable file', () => {
    const box = dom('Saved to `/home/me/out/photo.png` and `src/main.rs`.');
    expect(box.querySelector<HTMLElement>('.md-doc-chip')?.dataset.docPath).toBe('/home/me/out/photo.png');
    expect(box.querySelector('code.md-code-inline')?.textContent).toBe('src/main.rs');
  });
});

describe('citations', () => {
  const citations = [{ index: 3, path: '/kb/guide.pdf', title: 'Guide', page: 4, text: 'quoted' }];
  it.each([
    ['See [3].', true],
    ['See [3](https://x.y).', false],
    ['See ![3].', false],
    ['See [4].', false],
    ['See [3, 4].', false],
    ['[3]: https://x.y', false],
  ])('%s → marker %s', (markdown, marked) => {
    const box = dom(markdown, { citations });
    expect(box.querySelector('.md-citation') !== null).toBe(marked);
  });

  it('shows base name, title, location and text in the hover card', () => {
    const card = dom('See [3].', { citations }).querySelector('.md-citation-card');
    expect(card?.textContent).toContain('guide.pdf');
    expect(card?.textContent).toContain('Guide');
    expect(card?.textContent).toContain('p.4');
    expect(card?.textContent).toContain('quoted');
  });
});

describe('fences and streaming', () => {
  const only = (markdown: string, streaming = false): MarkdownBlock[] => renderMarkdownBlocks(markdown, { streaming });

  it('routes fences by their info string', () => {
    const blocks = only('```mermaid\ngraph TD; A-->B\n```\n\n```latex\nx^2\n```\n\n```10:20:src/main.rs\nfn main() {}\n```');
    expect(blocks.map((b) => b.type)).toEqual(['mermaid', 'math', 'code']);
    const ref = blocks[2];
    expect(ref?.type === 'code' && ref.reference).toEqual({ start: 10, end: 20, path: 'src/main.rs' });
    expect(ref?.type === 'code' && ref.lang).toBe('rs');
  });

  it('keeps display math between double dollars and ignores single dollars', () => {
    const box = dom('Costs $5 and $6.\n\n$$E = mc^2$$');
    expect(box.querySelectorAll('.md-math')).toHaveLength(1);
    expect(box.querySelector<HTMLElement>('.md-math-display')?.dataset.math).toBe('E = mc^2');
  });

  it('re-parses only the streaming tail: settled blocks keep their identity', () => {
    const settled = 'First paragraph.\n\n```ts\nconst a = 1;\n```\n\n';
    const before = only(`${settled}Tail grows`, true);
    const after = only(`${settled}Tail grows longer`, true);
    expect(after[0]).toBe(before[0]);
    expect(after[1]).toBe(before[1]);
    expect(after[2]).not.toBe(before[2]);
  });

  it('trims trailing newlines while streaming', () => {
    expect(prepareMarkdown('text\n\n\n', { streaming: true })).toBe('text');
  });

  it('escapes stray angle brackets outside code only', () => {
    expect(prepareMarkdown('a <b>tag</b> and `<i>`')).toBe('a &lt;b>tag&lt;/b> and `<i>`');
  });

  it('keeps an unmatched backtick inside its paragraph', () => {
    // The stray backtick must not turn the next paragraph's link and angle bracket into code.
    expect(prepareMarkdown('a ` b\n\nc <b> [x](file:///tmp/a.md) `d`')).toBe('a ` b\n\nc &lt;b> [x](</tmp/a.md>) `d`');
  });

  it.each([
    ['after a paragraph', 'one\n\ntwo\n', 5],
    ['not inside a fence', '```\na\n\nb\n```\n', 0],
    ['after a fence', '```\na\n```\n\ntwo\n', 11],
    ['not before a list item', '- a\n\n- b\n', 0],
    ['not before an indented line', 'a\n\n    code\n', 0],
    ['not after two blank lines', 'a\n\n\nb\n', 0],
    ['not on the line still being written', 'one\n\n1', 0],
  ])('settles the prefix %s', (_name, text, boundary) => {
    expect(settledBoundary(text, 0)).toBe(boundary);
  });
});

describe('streaming renderer', () => {
  const SAMPLE = [
    '# Plan',
    '',
    'Intro with `code`, a [link](https://example.com) and a ref [guide][g] citing [1].',
    '',
    '- one',
    '- two',
    '',
    '- three, same list',
    '',
    '1. first',
    '',
    '2. second',
    '',
    '```ts',
    'const a = 1;',
    '',
    'const b = 2;',
    '```',
    '',
    'After the fence a stray ` backtick and <tag>.',
    '',
    '    indented code',
    '',
    '| a | b |',
    '|---|---|',
    '| 1 | 2 |',
    '',
    '```html',
    '<p>artifact</p>',
    '```',
    '',
    'Footnote here[^n].',
    '',
    '[^n]: The note.',
    '',
    '[g]: https://example.com/guide',
    '',
    '$$x^2$$',
    '',
    'Last paragraph.',
  ].join('\n');
  const citations = [{ index: 1, path: '/kb/a.pdf', title: 'A' }];
  const view = (blocks: MarkdownBlock[]) => blocks.map((b) => ({ ...b, key: undefined }));

  it.each([3, 11, 40])('draws every streamed prefix as a one-shot render would (deltas of %i)', (step) => {
    const renderer = new MarkdownRenderer();
    for (let end = step; end < SAMPLE.length + step; end += step) {
      const text = SAMPLE.slice(0, end);
      expect(view(renderer.render(text, { streaming: true, citations }))).toEqual(view(renderMarkdownBlocks(text, { streaming: true, citations })));
    }
    expect(view(renderer.render(SAMPLE, { citations }))).toEqual(view(renderMarkdownBlocks(SAMPLE, { citations })));
  }, 30_000);

  it('starts over when the text no longer extends what it kept', () => {
    const renderer = new MarkdownRenderer();
    renderer.render('First.\n\nSecond.\n\nThird', { streaming: true });
    const blocks = renderer.render('Other.\n\nText', { streaming: true });
    expect(blocks.map((b) => (b.type === 'html' ? b.html : ''))).toEqual(['<p class="md-p">Other.</p>\n', '<p class="md-p">Text</p>\n']);
  });

  it('gives repeated paragraphs distinct keys and keeps settled blocks across deltas', () => {
    const renderer = new MarkdownRenderer();
    const para = 'Same words.\n\n';
    const before = renderer.render(para.repeat(30) + 'tail', { streaming: true });
    const after = renderer.render(para.repeat(30) + 'tail grows', { streaming: true });
    expect(new Set(after.map((b) => b.key)).size).toBe(after.length);
    expect(after.slice(0, 29)).toEqual(before.slice(0, 29));
    after.slice(0, 29).forEach((block, i) => expect(block).toBe(before[i]));
  });
});

