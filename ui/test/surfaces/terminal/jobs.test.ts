import { describe, expect, it } from 'vitest';
import type { HostClient } from '../../../src/host/client';
import type { HostPush, HostResponse } from '../../../src/host/protocol';
import { JOB_LOG_CHARS, JOB_LOG_TRUNCATED } from '../../../src/state/hostState';
import { JobLogFollower } from '../../../src/surfaces/terminal/jobLog';
import { capJobLog, jobPort, readJobs, statusClass } from '../../../src/surfaces/terminal/jobs';

const job = (fields: Record<string, unknown>) => readJobs([{ jobId: 'j1', ...fields }])[0]!;

describe('job chips', () => {
  it.each([
    [{ label: 'dev server', argv: ['/usr/bin/node'], command: 'node x', kind: 'command' }, 'dev server'],
    [{ argv: ['/usr/local/bin/vite', '--port', '5173'], command: 'vite', kind: 'command' }, 'vite'],
    [{ command: './scripts/watch.sh --fast', kind: 'command' }, 'watch.sh'],
    [{ kind: 'build' }, 'build'],
  ])('labels %j as %s', (fields, label) => {
    expect(job(fields).label).toBe(label);
  });

  it.each([
    [['vite', '--port=5173'], 5173],
    [['vite', '-p=3000'], 3000],
    [['vite', '--port', '8080'], 8080],
    [['serve', '-p', '4000'], 4000],
    [['serve', ':9000'], 9000],
    [['serve', '--port', '80', ':3001'], 3001],
    [['serve', '--port', '70000'], null],
    [['serve', '--port', '123456'], null],
    [['serve', '--port'], null],
    [['make', 'port=5000'], null],
  ])('finds the port in %j: %s', (argv, port) => {
    expect(jobPort(job({ argv }))).toBe(port);
  });

  it('falls back to the label for the port, and gives finished jobs no dot', () => {
    expect(jobPort(job({ label: 'preview :4173', argv: ['npm', 'run', 'preview'] }))).toBe(4173);
    expect(statusClass(job({ status: 'ready' }))).toBe('is-ready');
    expect(statusClass(job({ state: 'stopping' }))).toBe('is-stopping');
    expect(statusClass(job({ status: 'exited' }))).toBeNull();
  });

  it('keeps the newest text of a long log behind the truncation line', () => {
    const log = capJobLog('old\n' + 'x'.repeat(JOB_LOG_CHARS));
    expect(log.startsWith(JOB_LOG_TRUNCATED + 'x')).toBe(true);
    expect(log.length).toBe(JOB_LOG_TRUNCATED.length + JOB_LOG_CHARS);
    expect(capJobLog('short')).toBe('short');
  });
});

function fakeHost() {
  let listener: ((push: HostPush) => void) | null = null;
  const replies: ((response: Partial<HostResponse>) => void)[] = [];
  const asked: Record<string, unknown>[] = [];
  const client = {
    supportsCommand: () => true,
    subscribe: (next: (push: HostPush) => void) => {
      listener = next;
      return () => (listener = null);
    },
    request: (command: Record<string, unknown>) => {
      asked.push(command);
      return new Promise((resolve) => replies.push((response) => resolve({ type: 'response', command: String(command.type), success: true, ...response })));
    },
  } as unknown as HostClient;
  return {
    client,
    asked,
    push: (push: HostPush) => listener?.(push),
    answer: async (response: Partial<HostResponse>) => {
      replies.shift()!(response);
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

describe('the open job log', () => {
  it('reads the whole log, then follows pushes of that job only, in either push shape', async () => {
    const host = fakeHost();
    const follower = new JobLogFollower(host.client);
    follower.open('j1');
    expect(host.asked).toEqual([{ type: 'job/logs', input: { jobId: 'j1' } }]);
    // Pushed while the read is on its way: the first is already in the reply, the second is not.
    host.push({ type: 'job/log', jobId: 'j1', text: 'two\n' });
    host.push({ type: 'job/log', chunk: { jobId: 'j1', text: 'three\n' } });
    await host.answer({ data: { chunks: [{ text: 'one\n' }, { text: 'two\n' }] } });
    expect(follower.getSnapshot()).toMatchObject({ jobId: 'j1', text: 'one\ntwo\nthree\n', loading: false });

    host.push({ type: 'job/log', jobId: 'j2', text: 'other\n' });
    host.push({ type: 'job/log', chunk: { jobId: 'j1', text: 'four\n' } });
    expect(follower.getSnapshot().text).toBe('one\ntwo\nthree\nfour\n');
  });

  it('drops the reply of a job that is no longer open, and keeps a failed read for the pane', async () => {
    const host = fakeHost();
    const follower = new JobLogFollower(host.client);
    follower.open('j1');
    follower.open('j2');
    await host.answer({ data: { chunks: [{ text: 'from j1\n' }] } });
    expect(follower.getSnapshot()).toMatchObject({ jobId: 'j2', text: '', loading: true });
    await host.answer({ success: false, error: 'unknown job j2' });
    expect(follower.getSnapshot()).toMatchObject({ jobId: 'j2', loading: false, failure: { error: 'unknown job j2' } });
  });
});
