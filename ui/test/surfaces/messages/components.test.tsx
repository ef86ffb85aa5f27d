import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CodeBlock } from '../../../src/surfaces/messages/CodeBlock';
import { MessageView } from '../../../src/surfaces/messages/MessageView';
import { ToolCard } from '../../../src/surfaces/messages/ToolCard';
import { RenderBoundary } from '../../../src/surfaces/RenderBoundary';
import { SurfaceLocaleContext } from '../../../src/surfaces/text';
import type { ToolCallLike } from '../../../src/surfaces/messages/types';

afterEach(cleanup);

const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n');

describe('code block', () => {
  it('collapses a 13-line block to 8 lines and leaves a 12-line block alone', () => {
    const { container, unmount } = render(<CodeBlock code={lines(13)} lang="" />);
    expect(container.querySelectorAll('.md-code-line')).toHaveLength(8);
    expect(container.querySelector('.md-code-block')?.classList.contains('is-collapsed')).toBe(true);
    fireEvent.click(container.querySelector('.md-code-toggle') as Element);
    expect(container.querySelectorAll('.md-code-line')).toHaveLength(13);
    unmount();
    const twelve = render(<CodeBlock code={lines(12)} lang="" />);
    expect(twelve.container.querySelectorAll('.md-code-line')).toHaveLength(12);
    expect(twelve.container.querySelector('.md-code-toggle')).toBeNull();
  });

  it('starts expanded while streaming and hides Copy', () => {
    const { container } = render(<CodeBlock code={lines(20)} lang="" streaming />);
    expect(container.querySelectorAll('.md-code-line')).toHaveLength(20);
    expect(screen.queryByText('复制')).toBeNull();
  });

  it('numbers a code reference from its start line and shows its range', () => {
    const { container } = render(<CodeBlock code={'fn a() {}\nfn b() {}'} lang="rs" reference={{ start: 10, end: 20, path: 'src/main.rs' }} />);
    expect(container.querySelector('.md-code-ref')?.textContent).toBe('src/main.rs L10–20');
    const gutters = Array.from(container.querySelectorAll('.md-code-gutter')).map((g) => g.textContent);
    expect(gutters).toEqual(['10', '11']);
  });

  it('colours diff lines and numbers them from the hunk header', () => {
    const diff = '@@ -5,2 +5,3 @@\n keep\n-old\n+new\n+more';
    const { container } = render(<CodeBlock code={diff} lang="diff" />);
    expect(container.querySelectorAll('.diff-line-add')).toHaveLength(2);
    expect(container.querySelectorAll('.diff-line-delete')).toHaveLength(1);
    const gutters = Array.from(container.querySelectorAll('.md-code-gutter')).map((g) => (g.textContent ?? '').trim().split(/\s+/));
    expect(gutters[1]).toEqual(['5', '5']);
    expect(gutters[2]).toEqual(['6']);
    expect(gutters[4]).toEqual(['7']);
  });

  it('marks shell blocks', () => {
    const { container } = render(<CodeBlock code="ls" lang="bash" />);
    expect(container.querySelector('.md-code-block')?.getAttribute('data-is-shell')).toBe('true');
  });
});

function shellTool(output: string, status: ToolCallLike['status'] = 'done'): ToolCallLike {
  return {
    toolCallId: 'sh-1',
    toolName: 'bash',
    status,
    output,
    presentation: { kind: 'shell', command: 'npm test', exitCode: status === 'done' ? 1 : undefined },
  };
}

describe('tool card', () => {
  it('shows the last 12,000 characters of long shell output after the omission line', () => {
    const output = Array.from({ length: 2000 }, (_, i) => `row ${String(i).padStart(4, '0')} ......`).join('\n');
    expect(output.length).toBeGreaterThan(20_000);
    const { container } = render(<ToolCard tool={shellTool(output, 'error')} />);
    const shown = container.querySelector('.tool-shell-output')?.textContent ?? '';
    expect(shown.startsWith('… 前面的输出已省略')).toBe(true);
    expect(shown).toContain('row 1999');
    expect(shown).not.toContain('row 0000');
    const lineText = Array.from(container.querySelectorAll('.tool-shell-line')).map((l) => l.textContent ?? '').join('');
    expect(lineText.length).toBeLessThanOrEqual(12_000);
  });

  it('expands while running, collapses when done, and stays open on error', () => {
    const running = render(<ToolCard tool={shellTool('building…', 'running')} />);
    expect(running.container.querySelector('.tool-call-card')?.classList.contains('is-expanded')).toBe(true);
    running.rerender(<ToolCard tool={{ ...shellTool('ok'), presentation: { kind: 'shell', command: 'npm test', exitCode: 0 } }} />);
    expect(running.container.querySelector('.tool-call-card')?.classList.contains('is-expanded')).toBe(false);
    running.unmount();
    const failed = render(<ToolCard tool={{ ...shellTool('boom', 'error'), presentation: { kind: 'shell', command: 'x', error: { category: 'timeout' } } }} />);
    const card = failed.container.querySelector('.tool-call-card');
    expect(card?.classList.contains('fail')).toBe(true);
    expect(card?.classList.contains('is-expanded')).toBe(true);
    expect(failed.container.querySelector('.tool-shell-stamp')?.textContent).toBe('超时');
  });

  it('toggles with Enter and never expands in compact density', () => {
    const { container, rerender } = render(<ToolCard tool={shellTool('out')} />);
    const summary = container.querySelector('.tool-call-summary') as HTMLElement;
    fireEvent.keyDown(summary, { key: 'Enter' });
    expect(container.querySelector('.tool-call-card')?.classList.contains('is-expanded')).toBe(true);
    rerender(<ToolCard tool={shellTool('out', 'error')} density="compact" />);
    expect(container.querySelector('.density-compact')).not.toBeNull();
  });

  it('opens the file of a card without a body', () => {
    const onOpenFile = vi.fn();
    const t: ToolCallLike = { toolCallId: 'r', toolName: 'read_file', status: 'done', presentation: { kind: 'filesystem', fileChange: { path: '/p/a.ts' } } };
    const { container } = render(<ToolCard tool={t} onOpenFile={onOpenFile} />);
    fireEvent.click(container.querySelector('.tool-call-summary') as Element);
    expect(onOpenFile).toHaveBeenCalledWith('/p/a.ts');
  });

  it('a file pill opens the preview with its tool call, and only a finished read hands over its output', () => {
    const onOpenDocument = vi.fn();
    const onOpenFile = vi.fn();
    const read: ToolCallLike = {
      toolCallId: 'r1',
      toolName: 'read_file',
      status: 'done',
      output: 'export const a = 1;',
      presentation: { kind: 'filesystem', actionVerb: 'Read', targetPaths: ['src/a.ts'], output: { text: 'export const a = 1;', truncated: true } },
    };
    const edit: ToolCallLike = { toolCallId: 'e1', toolName: 'edit', status: 'done', output: 'ok', presentation: { kind: 'edit', targetPaths: ['src/b.ts'] } };
    for (const tool of [read, edit]) {
      const { container, unmount } = render(<ToolCard tool={tool} onOpenFile={onOpenFile} onOpenDocument={onOpenDocument} />);
      fireEvent.click(container.querySelector('.tool-file-pill') as Element);
      unmount();
    }
    expect(onOpenFile).not.toHaveBeenCalled();
    expect(onOpenDocument.mock.calls).toEqual([
      ['src/a.ts', { toolCallId: 'r1', toolName: 'read_file', output: 'export const a = 1;', truncated: true }],
      ['src/b.ts', { toolCallId: 'e1', toolName: 'edit', output: undefined, truncated: false }],
    ]);
  });

  it('shows edit stats and the approval seal on a finished edit', () => {
    const t: ToolCallLike = {
      toolCallId: 'e',
      toolName: 'edit_file',
      status: 'done',
      presentation: { kind: 'filesystem', targetPaths: ['/p/src/a.ts'], fileChange: { path: '/p/src/a.ts', additions: 3, deletions: 1 }, durationMs: 420 },
    };
    const { container } = render(<ToolCard tool={t} />);
    expect(container.querySelector('.tool-diff-stats')?.textContent).toBe('+3 −1');
    expect(container.querySelector('.tool-approval-seal')?.textContent).toBe('允');
    expect(container.querySelector('.tool-duration')?.textContent).toBe('420ms');
    expect(container.querySelector('.tool-call-card')?.getAttribute('data-activity-id')).toBe('edit');
  });
});

describe('error boundaries', () => {
  function Broken(): never {
    throw new Error('kaboom');
  }

  it('replaces only the broken message with a localised note and logs it', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <SurfaceLocaleContext.Provider value="en">
        <RenderBoundary surface="message" resetKey="a">
          <Broken />
        </RenderBoundary>
        <p>still here</p>
      </SurfaceLocaleContext.Provider>,
    );
    expect(screen.getByTestId('render-error-boundary').textContent).toContain('This message could not be rendered');
    expect(screen.getByText('still here')).toBeTruthy();
    expect(error.mock.calls.some((c) => c[0] === '[tavro] message render error')).toBe(true);
  });

  it('renders a whole assistant message with tools and Markdown', () => {
    render(
      <MessageView
        message={{
          id: 'm1',
          role: 'assistant',
          status: 'done',
          text: '**Done**: see `src/a.ts`.',
          tools: [shellTool('ok')],
        }}
      />,
    );
    expect(document.querySelector('.tavro-message strong.md-strong')?.textContent).toBe('Done');
    expect(document.querySelector('.tool-call-card')).not.toBeNull();
  });
});
