import { describe, expect, it } from 'vitest';
import { errorText } from '../../src/host/errorText';
import { failureText, isShownGlobally, isTransportLostError } from '../../src/host/failureText';
import { appendHostLog, type HostLogEntry } from '../../src/host/hostLog';
import type { HostResponse } from '../../src/host/protocol';
import { hostShortStatus, hostStatusTooltip } from '../../src/host/statusText';

describe('error text of a thrown value', () => {
  class NamedError extends Error {
    override name = 'AbortError';
  }
  it.each([
    [new Error('  boom  '), 'boom'],
    [new NamedError(''), 'AbortError'],
    [new Error(''), 'An unexpected error occurred.'],
    ['  text  ', 'text'],
    ['   ', 'An unexpected error occurred.'],
    [42, '42'],
    [null, 'An unexpected error occurred.'],
    [undefined, 'An unexpected error occurred.'],
    [{ toString: () => 'custom' }, 'custom'],
  ])('%#', (value, expected) => {
    expect(errorText(value)).toBe(expected);
  });
});

type Case = [string, Partial<HostResponse>, string | null, string | null];

const failures: Case[] = [
  ['session busy', { problem: { code: 'session-busy' }, error: 'x' }, 'This session is compacting or deleting. Wait, then send again.', '这个会话正在整理或删除，请稍后再发'],
  ['ticket consumed', { problem: { code: 'ticket-consumed' } }, 'That permission was already resolved on another client', '这条权限已经在另一端处理过了'],
  ['settings conflict', { problem: { code: 'settings-revision-conflict' } }, 'Another client changed this settings page. Reload it before saving again.', '这部分设置已被另一端改过，请先重新加载再保存'],
  ['notes conflict', { problem: { code: 'notes-revision-conflict' } }, 'Another client changed this note.', '此笔记已被另一端修改'],
  ['todo conflict', { problem: { code: 'todo-revision-conflict' } }, 'Another client changed these todos.', '待办事项已被另一端修改'],
  ['idempotency conflict', { problem: { code: 'idempotency-conflict' } }, 'This idempotency key does not match the command. Do not retry blindly.', '操作请求已被记录但内容不一致，请刷新后重试'],
  ['root lease code', { problem: { code: 'tavro-root-lease-compromised' } }, 'This Host lost its data directory lock. Restart the Host.', 'Host 数据目录已失效，请重启 Host。'],
  ['foreground active', { problem: { code: 'foreground-run-mismatch', data: { reason: 'active' } } }, 'This session already has a run. Queue your message, interrupt and send, or dismiss.', '这个会话已经有任务在跑。可以排队、中断后发送，或取消。'],
  ['foreground transitioning', { problem: { code: 'foreground-run-mismatch', data: { reason: 'transitioning' } } }, 'Another client is working on this session. Sending will interrupt the current task.', '另一端正在处理这个会话，发送会中断当前任务'],
  ['foreground unknown reason falls to the error', { problem: { code: 'foreground-run-mismatch', data: { reason: 'odd' } }, error: 'raw' }, 'raw', 'raw'],
  ['transport lost', { error: 'Host WebSocket is not open' }, 'Host: Connecting…', 'Host：正在连接…'],
  ['transport lost prefix', { error: 'WebSocket closed (1006)' }, 'Host: Connecting…', 'Host：正在连接…'],
  ['paused run', { error: 'paused-run: run-1' }, 'The previous turn is paused. Continue it, or send a new message to start a new turn.', '上一轮已暂停。点继续接着做，或再发一条新消息结束暂停。'],
  ['queued turn gone', { error: 'queued-turn-not-pending' }, 'This queued message already started or was removed. The queue has been refreshed.', '这条排队消息已经开始执行或已被移除，列表已刷新。'],
  ['intervention gone', { error: 'intervention-not-found' }, 'This adjustment was already applied or has ended, so it can no longer be changed.', '这条调整已经生效或已结束，不能再修改。'],
  ['slash command steer', { error: 'steer failed: intervention-command-unsupported' }, 'Slash commands cannot steer the current run. Wait for it to finish, then send /compact.', '当前对话轮次正在执行中，无法插入斜杠命令。请等待本轮结束再发送 /compact。'],
  ['request time-out', { error: 'Host request timed out: session/prompt after 5000ms' }, 'The Host did not acknowledge that action in time. The session is still there — send again.', 'Host 还没确认这条操作。会话还在，再发一次；不要当成断线。'],
  ['root lease mention', { error: 'cannot take the data directory lock' }, 'This Host lost its data directory lock. Restart the Host.', 'Host 数据目录已失效，请重启 Host。'],
  ['remote settings domains', { error: 'Remote Host does not accept these settings domains yet' }, 'This Host does not accept these settings domains yet. Update the Host and save again.', '当前 Host 还不支持这些设置项。更新 Host 后再保存。'],
  ['remote not enabled', { error: 'Remote command is not enabled yet: git/commit' }, 'This Host does not enable that remote command yet', '当前 Host 还没开放这条远程命令'],
  ['remote not exposed', { error: 'This Host does not expose git/commit to remote clients' }, 'This Host has not opened that remote command yet. Reconnect the shell.', '当前 Host 尚未对远程客户端开放此操作（不是系统权限问题）。请重新连接客户端后再试。'],
  ['remote payload on a prompt', { command: 'session/prompt', error: 'Remote command payload was rejected: path' }, 'The remote Host rejected a file-path reference in this prompt.', '这条消息里的路径引用远程 Host 不能用。选区会作为正文发送。'],
  ['remote payload on a settings save', { command: 'settings/apply', error: 'Remote command payload was rejected: value' }, null, null],
  ['anything else', { error: '  unknown session s-1 ' }, 'unknown session s-1', 'unknown session s-1'],
];

describe('failure text shown to the user', () => {
  it.each(failures)('%s', (_name, partial, en, zh) => {
    const response = { command: 'session/prompt', ...partial };
    expect(failureText(response, 'en')).toBe(en);
    expect(failureText(response, 'zh-CN')).toBe(zh);
  });

  it('recognises the transport-lost texts exactly or by prefix only', () => {
    expect(isTransportLostError('Host heartbeat timed out')).toBe(true);
    expect(isTransportLostError('Unable to send Host request: socket gone')).toBe(true);
    expect(isTransportLostError('Host heartbeat timed out twice')).toBe(false);
    expect(isTransportLostError(undefined)).toBe(false);
  });

  it('keeps quiet commands and remote refusals out of the global error, except settings/apply mentions', () => {
    expect(isShownGlobally({ command: 'settings/get', error: 'x' })).toBe(false);
    expect(isShownGlobally({ command: 'git/status', error: 'Remote command is not enabled yet: git/status' })).toBe(false);
    expect(isShownGlobally({ command: 'git/status', error: 'This Host does not expose git/status to remote clients' })).toBe(false);
    expect(isShownGlobally({ command: 'x', error: 'This Host does not expose settings/apply to remote clients' })).toBe(true);
    expect(isShownGlobally({ command: 'session/list', error: 'boom' })).toBe(true);
  });
});

describe('host status texts', () => {
  it('reads the short status and the tooltip in both languages', () => {
    expect(hostShortStatus('sdk', true, 'en')).toBe('Host: sdk (mock)');
    expect(hostShortStatus('rpc', false, 'zh-CN')).toBe('Host：rpc');
    expect(hostStatusTooltip({ mode: 'sdk', mock: false, ready: true, transport: 'live' }, 'en')).toBe(
      'Host Mode: sdk (Live) | Status: Ready | Transport: live',
    );
    expect(hostStatusTooltip({ mode: 'rpc', mock: true, ready: false }, 'zh-CN')).toBe('Host 模式：rpc（模拟）｜状态：正在连接');
  });
});

describe('host log', () => {
  it('keeps the newest 200 entries with ids that keep counting up', () => {
    let entries: readonly HostLogEntry[] = [];
    for (let i = 1; i <= 205; i += 1) {
      entries = appendHostLog(entries, { type: 'host/log', level: 'info', message: `m${i}` }, new Date(0));
    }
    expect(entries).toHaveLength(200);
    expect(entries[0]).toEqual({ id: 6, level: 'info', message: 'm6', at: '1970-01-01T00:00:00.000Z' });
    expect(entries.at(-1)!.id).toBe(205);
  });

  it('ignores other pushes and returns the same list', () => {
    const entries: readonly HostLogEntry[] = [];
    expect(appendHostLog(entries, { type: 'run/updated' })).toBe(entries);
  });
});
