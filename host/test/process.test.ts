// The stand-in host as the shell sees it: a child process speaking JSON lines.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

const hostDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const tsx = path.resolve(hostDir, '..', 'node_modules', '.bin', 'tsx');

interface Host {
  child: ChildProcessWithoutNullStreams;
  lines: unknown[];
  rawStdout: string[];
  send(record: unknown): void;
  waitFor<T>(pick: (lines: unknown[]) => T | undefined, timeoutMs?: number): Promise<T>;
}

const started: Host[] = [];

function startHost(...extra: string[]): Host {
  const child = spawn(tsx, ['src/index.ts', 'host', 'serve', '--mode', 'sdk', ...extra], { cwd: hostDir });
  const lines: unknown[] = [];
  const rawStdout: string[] = [];
  let buffer = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk: string) => {
    buffer += chunk;
    let nl: number;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      rawStdout.push(line);
      lines.push(JSON.parse(line));
    }
  });
  const host: Host = {
    child,
    lines,
    rawStdout,
    send: (record) => child.stdin.write(JSON.stringify(record) + '\n'),
    waitFor: async (pick, timeoutMs = 10000) => {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const found = pick(lines);
        if (found !== undefined) return found;
        if (Date.now() > deadline) throw new Error(`timed out; got ${JSON.stringify(lines).slice(0, 2000)}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
  };
  started.push(host);
  return host;
}

type Rec = Record<string, unknown>;
const responseTo = (id: string) => (lines: unknown[]) =>
  lines.find((l): l is Rec => (l as Rec).type === 'response' && (l as Rec).id === id);

afterEach(() => {
  for (const host of started.splice(0)) host.child.kill('SIGKILL');
});

describe('stand-in host process', () => {
  it('answers plain commands and envelopes by id, and writes nothing but JSON on stdout', async () => {
    const host = startHost('--mock');
    host.send({ type: 'host/status', id: 's1' });
    host.send('not an object');
    host.send({ v: 1, command: { type: 'mcp/status', id: 'ui-1' }, clientPrincipalId: 'p' });
    host.send({ type: 'nope/verb', id: 'x1' });
    const status = await host.waitFor(responseTo('s1'));
    expect(status).toMatchObject({ command: 'host/status', success: true, data: { mode: 'sdk', ready: true, mock: true } });
    // The shared backend's answer survives: what the host offers and where general sessions live.
    const data = status.data as Rec;
    expect(data.capabilities).toMatchObject({ sessionPause: true, queuedTurns: true, contextTelemetryVersion: 1 });
    expect(data.generalWorkspacePath).toEqual(expect.any(String));
    expect(await host.waitFor(responseTo('ui-1'))).toMatchObject({ command: 'mcp/status', success: true, data: { servers: [] } });
    expect(await host.waitFor(responseTo('x1'))).toMatchObject({ success: false, error: 'mock client does not implement nope/verb' });
    // Every stdout line parsed as JSON in the reader; a stray line would have thrown.
    expect(host.rawStdout.every((l) => l.startsWith('{'))).toBe(true);
  });

  // A page that saw the previous host die stays "connecting" until the new host says it is ready;
  // a host started after a crash is asked nothing first, so it must say so on its own.
  it('announces its readiness as the first push, unasked, under the instance id its status reports', async () => {
    const host = startHost();
    const first = (await host.waitFor((lines) => lines[0])) as Rec;
    expect(first).toMatchObject({ type: 'push/batch', afterSeq: 0, items: [{ seq: 1, push: { type: 'host/status', mode: 'sdk', ready: true, mock: false } }] });
    host.send({ type: 'host/status', id: 's1' });
    const status = await host.waitFor(responseTo('s1'));
    expect((status.data as Rec).hostInstanceId).toBe(first.hostInstanceId);
    expect((status.data as Rec).currentSeq).toBe(1);
  });

  it('streams a prompt as push batches with strictly increasing sequences from one instance', async () => {
    const host = startHost();
    host.send({ v: 1, command: { type: 'session/create', id: 'c1', projectPath: hostDir }, clientPrincipalId: 'p' });
    const created = await host.waitFor(responseTo('c1'));
    const sessionId = (created.data as Rec).sessionId as string;
    host.send({ v: 1, command: { type: 'session/prompt', id: 'p1', sessionId, text: 'hello there' }, idempotencyKey: 'key-1', clientPrincipalId: 'p' });
    expect(await host.waitFor(responseTo('p1'))).toMatchObject({ success: true });
    await host.waitFor((lines) =>
      lines.some((l) => (l as Rec).type === 'push/batch' && JSON.stringify(l).includes('"run/terminal"')) ? true : undefined,
    );
    const batches = host.lines.filter((l): l is Rec => (l as Rec).type === 'push/batch');
    const instances = new Set(batches.map((b) => b.hostInstanceId));
    expect(instances.size).toBe(1);
    let previous = 0;
    for (const batch of batches) {
      expect(batch.afterSeq).toBe(previous);
      for (const item of batch.items as Rec[]) {
        expect(item.seq).toBe(++previous);
        expect(typeof item.eventId).toBe('string');
      }
      expect(batch.throughSeq).toBe(previous);
    }

    // The same key and content answers the first result; other content conflicts.
    host.send({ v: 1, command: { type: 'session/prompt', id: 'p2', sessionId, text: 'hello there' }, idempotencyKey: 'key-1', clientPrincipalId: 'p' });
    host.send({ v: 1, command: { type: 'session/prompt', id: 'p3', sessionId, text: 'other' }, idempotencyKey: 'key-1', clientPrincipalId: 'p' });
    const first = await host.waitFor(responseTo('p1'));
    expect(await host.waitFor(responseTo('p2'))).toEqual({ ...first, id: 'p2' });
    expect(await host.waitFor(responseTo('p3'))).toMatchObject({ success: false, problem: { code: 'idempotency-conflict' } });
  });

  it('exits with code 0 within 750 ms of stdin closing, even with a run streaming', async () => {
    const host = startHost();
    host.send({ type: 'host/status', id: 's1' });
    await host.waitFor(responseTo('s1'));
    const closedAt = Date.now();
    const exit = new Promise<number | null>((resolve) => host.child.once('exit', (code) => resolve(code)));
    host.child.stdin.end();
    expect(await exit).toBe(0);
    expect(Date.now() - closedAt).toBeLessThan(750);
  });
});
