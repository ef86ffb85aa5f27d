import { describe, expect, it } from 'vitest';
import { loadKatex, typesetCached, typesetPlaceholders } from '../../../src/surfaces/messages/math';

describe('math typesetting', () => {
  it('typesets every placeholder of several messages and marks failures with their source', async () => {
    const first = document.createElement('div');
    first.innerHTML = '<div class="md-math md-math-display" data-math="x^2"></div><span class="md-math md-math-inline" data-math="\\frac{1"></span>';
    const second = document.createElement('div');
    second.innerHTML = '<span class="md-math md-math-inline" data-math="a+b"></span>';
    document.body.append(first, second);
    await Promise.all([typesetPlaceholders(first), typesetPlaceholders(second)]);
    const [display, broken] = Array.from(first.querySelectorAll<HTMLElement>('.md-math'));
    expect(display?.querySelector('.katex-display')).not.toBeNull();
    expect(broken?.classList.contains('md-math-error')).toBe(true);
    expect(broken?.textContent).toBe('$\\frac{1$');
    expect(second.querySelector('.katex')).not.toBeNull();
    first.remove();
    second.remove();
  });

  it('reuses a typeset formula', async () => {
    const katex = await loadKatex();
    const once = typesetCached(katex, 'e^{i\\pi}', true);
    expect(typesetCached(katex, 'e^{i\\pi}', true)).toBe(once);
    expect(typesetCached(katex, 'e^{i\\pi}', false)).not.toBe(once);
  });
});
