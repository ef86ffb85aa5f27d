import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MessageDisplayContext } from '../../../src/surfaces/messages/messageDisplay';
import { MessageView } from '../../../src/surfaces/messages/MessageView';
import { batchSummary, groupTools } from '../../../src/surfaces/messages/toolBatch';
import type { ChatMessageLike, ToolCallLike } from '../../../src/surfaces/messages/types';
import { SurfaceLocaleContext } from '../../../src/surfaces/text';

afterEach(cleanup);

let seq = 0;
const read = (path: string, extra: Partial<ToolCallLike> = {}): ToolCallLike => ({
  toolCallId: `r${++seq}`,
  toolName: 'read_file',
  status: 'done',
  output: 'x',
  presentation: { actionVerb: 'Read', targetPaths: [path] },
  ...extra,
});
const grep = (query: string, extra: Partial<ToolCallLike> = {}): ToolCallLike => ({ toolCallId: `g${++seq}`, toolName: 'grep', status: 'done', presentation: { actionVerb: 'Searched', summary: query }, ...extra });
const edit = (): ToolCallLike => ({ toolCallId: `e${++seq}`, toolName: 'edit_file', status: 'done', presentation: { actionVerb: 'Edited', targetPaths: ['/r/a.ts'] } });
const bash = (command: string): ToolCallLike => ({ toolCallId: `b${++seq}`, toolName: 'bash', status: 'done', presentation: { kind: 'shell', command } });

describe('grouping consecutive exploring tools', () => {
  it.each([
    ['two reads', [read('/r/a.ts'), read('/r/b.ts')], ['batch:2']],
    ['a lone read stays a card', [read('/r/a.ts'), edit()], ['single', 'single']],
    ['an edit splits two runs', [read('/r/a.ts'), grep('foo'), edit(), read('/r/b.ts'), read('/r/c.ts')], ['batch:2', 'single', 'batch:2']],
    ['a read-only shell listing joins, a mutating one does not', [bash('ls src'), read('/r/a.ts'), bash('echo x > f && ls')], ['batch:2', 'single']],
  ])('%s', (_name, tools, shape) => {
    expect(groupTools(tools).map((g) => (g.kind === 'batch' ? `batch:${g.tools.length}` : 'single'))).toEqual(shape);
  });

  it('sums a batch: distinct files, searches, errors apart from cancellations, and overlapping times once', () => {
    const summary = batchSummary([
      read('/r/src/a.ts', { presentation: { actionVerb: 'Read', targetPaths: ['/r/src/a.ts'], startedAt: 0, endedAt: 1000 } }),
      read('/r/src/a.ts', { presentation: { actionVerb: 'Read', targetPaths: ['/r/src/a.ts'], startedAt: 500, endedAt: 1500 } }),
      grep('needle', { status: 'error', presentation: { actionVerb: 'Searched', summary: 'needle', durationMs: 200, error: { category: 'timeout' } } }),
      grep('a very long search query indeed', { status: 'error', presentation: { actionVerb: 'Searched', summary: 'x', error: { category: 'cancelled' } } }),
    ]);
    expect(summary).toMatchObject({ total: 4, files: 1, searches: 2, errors: 1, cancelled: 1, durationMs: 1700, keyTargets: ['a.ts', 'needle', 'x'], running: 0, active: null });
  });
});

const reply = (tools: ToolCallLike[]): ChatMessageLike => ({ id: 'm1', role: 'assistant', text: '', tools, status: tools.some((t) => t.status === 'running') ? 'streaming' : 'done' });

describe('the exploration capsule', () => {
  it.each([
    ['zh-CN', [read('/r/a.ts'), read('/r/b.ts'), grep('q')], '探索了 2 个文件 · 1 次搜索'],
    ['en', [read('/r/a.ts'), read('/r/b.ts'), grep('q')], 'Explored 2 files · 1 search'],
    ['en', [read('/r/a.ts'), grep('q'), grep('r')], 'Explored 1 file · 2 searches'],
    ['zh-CN', [read('/r/a.ts'), read('/r/b.ts', { status: 'running' })], '正在探索代码库'],
  ] as const)('%s titles %#', (locale, tools, title) => {
    render(
      <SurfaceLocaleContext.Provider value={locale}>
        <MessageView message={reply([...tools])} />
      </SurfaceLocaleContext.Provider>,
    );
    expect(screen.getByTestId('tool-batch-capsule').querySelector('.tool-batch-title')).toHaveTextContent(title);
  });

  it('names the running read in its marquee and opens onto the cards, whose file pill opens the file', () => {
    const onOpenFile = vi.fn();
    render(
      <MessageDisplayContext.Provider value={{ codeWrap: false, projectPath: '/r', onOpenFile }}>
        <MessageView message={reply([read('/r/a.ts'), read('/r/src/b.ts', { status: 'running' })])} />
      </MessageDisplayContext.Provider>,
    );
    expect(screen.getByText('正在读取: /r/src/b.ts')).toBeInTheDocument();
    expect(screen.queryAllByTestId('tool-call-card')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: /正在探索代码库/ }));
    expect(document.querySelectorAll('.tool-call-card')).toHaveLength(2);
    fireEvent.click(document.querySelector('.tool-file-pill')!);
    expect(onOpenFile).toHaveBeenCalledWith('/r/a.ts');
  });
});
