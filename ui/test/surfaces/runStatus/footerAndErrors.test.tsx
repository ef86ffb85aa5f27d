import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage, ToolCall } from '../../../src/state/types';
import { relativeTime } from '../../../src/surfaces/runStatus/MessageChrome';
import { RunStatusFooter, TurnErrorCard } from '../../../src/surfaces/runStatus/RunStatus';
import { SurfaceLocaleContext } from '../../../src/surfaces/text';

afterEach(cleanup);

const message = (extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id: 'a1',
  role: 'assistant',
  text: '',
  thinking: '',
  tools: [],
  attachments: [],
  status: 'streaming',
  createdAt: new Date().toISOString(),
  runId: 'r1',
  ...extra,
});
const tool = (presentation: Record<string, unknown>, toolName = 'read_file'): ToolCall =>
  ({ toolCallId: 't1', toolName, status: 'running', output: '', outputRetainedBytes: 0, outputTruncated: false, presentation }) as ToolCall;

describe('the running tool in the run footer', () => {
  it.each([
    ['zh-CN', 'read_file', { actionVerb: 'Read', targetPaths: ['/repo/src/main.ts'] }, '读取 /repo/src/main.ts'],
    ['en', 'read_file', { actionVerb: 'Read', targetPaths: ['/repo/src/main.ts'] }, 'Read /repo/src/main.ts'],
    ['zh-CN', 'git', { actionVerb: 'Git status', targetPaths: ['/repo'] }, 'Git status /repo'],
    ['zh-CN', 'bash', { kind: 'shell', command: 'npm test' }, '执行 npm test'],
  ] as const)('%s: %s %j reads "%s"', (locale, name, presentation, phrase) => {
    render(
      <SurfaceLocaleContext.Provider value={locale}>
        <RunStatusFooter messages={[message({ tools: [tool(presentation, name)] })]} runId="r1" phase="tool-running" startedAt={Date.now()} fallbackStartedAt={null} />
      </SurfaceLocaleContext.Provider>,
    );
    expect(screen.getByTestId('run-status-footer')).toHaveTextContent(phrase);
  });
});

describe('error card', () => {
  const failed = (code: string, extra: Partial<ChatMessage> = {}, failureExtra: Record<string, unknown> = {}) =>
    message({ status: 'error', error: 'boom', failure: { code, message: 'boom', ...failureExtra }, ...extra });

  it.each([
    ['provider-authentication', {}, {}, '模型认证失败', ['打开模型设置', '重试', '从头再来', '复制报错'], 'settings'],
    ['provider-quota', {}, {}, '模型调用受限', ['切换模型', '重试', '从头再来', '复制报错'], 'switch-model'],
    ['provider-http-error', {}, { retriable: false }, '模型服务返回错误', ['从头再来', '复制报错'], 'copy'],
    ['model-stream-stalled', { text: 'half an answer' }, {}, '模型输出中断', ['继续', '从头再来', '复制报错'], 'retry'],
    ['model-stream-stalled', {}, {}, '模型输出中断', ['重试', '从头再来', '复制报错'], 'retry'],
    ['backend-worker-crash', {}, { continuable: true }, '后端进程异常', ['继续', '从头再来', '复制报错'], 'retry'],
    ['provider-quota', {}, { notice: 'Enable extra usage to keep going' }, '需开通 extra usage', ['切换模型', '重试', '从头再来', '复制报错'], 'switch-model'],
  ] as const)('%s %j %j reads "%s" with %j', async (code, extra, failureExtra, title, buttons, primary) => {
    const { canContinueFailure } = await import('../../../src/surfaces/runStatus/format');
    const last = failed(code, extra, failureExtra);
    const onAction = vi.fn();
    render(
      <TurnErrorCard message={last} run={undefined} canContinue={canContinueFailure(last, last.failure)} onRetry={() => undefined} onContinue={() => undefined} onStartOver={() => undefined} onAction={onAction} />,
    );
    const card = screen.getByTestId('turn-error-card');
    expect(card.querySelector('.turn-error-card-title')).toHaveTextContent(title);
    expect([...card.querySelectorAll('.turn-error-card-actions button')].map((b) => b.textContent)).toEqual(buttons);
    expect(card.dataset.primaryAction).toBe(primary);
    if (primary === 'settings' || primary === 'switch-model') {
      fireEvent.click(screen.getByText(buttons[0]));
      expect(onAction).toHaveBeenCalledWith(primary);
    }
  });
});

describe('message time', () => {
  const now = Date.parse('2026-01-02T12:00:00Z');
  it.each([
    ['2026-01-02T11:59:30Z', '刚刚', 'just now'],
    ['2026-01-02T11:55:00Z', '5 分钟前', '5min ago'],
    ['2026-01-02T09:00:00Z', '3 小时前', '3h ago'],
    ['2025-12-30T12:00:00Z', '3 天前', '3d ago'],
  ])('%s reads "%s" / "%s"', (at, zh, en) => {
    expect(relativeTime(at, 'zh-CN', now)).toBe(zh);
    expect(relativeTime(at, 'en', now)).toBe(en);
  });
});
