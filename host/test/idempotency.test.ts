import { describe, expect, it } from 'vitest';

import type { HostResponse } from '../../ui/src/host/protocol.ts';
import { IdempotencyLedger } from '../src/idempotency.ts';
import { authorizeTerminal } from '../src/terminal_authorization.ts';
import { mkdtempSync, mkdirSync, realpathSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

describe('IdempotencyLedger', () => {
  const ok = (id: string, n: number): HostResponse => ({ type: 'response', command: 'session/prompt', id, success: true, data: { n } });

  it('runs a key once, answers repeats with the first result under the new id, and refuses other content', async () => {
    const ledger = new IdempotencyLedger();
    let runs = 0;
    const exec = (id: string) => () => Promise.resolve(ok(id, ++runs));
    const first = await ledger.run('k1', { type: 'session/prompt', id: 'ui-1', text: 'hi' }, exec('ui-1'));
    const again = await ledger.run('k1', { type: 'session/prompt', id: 'ui-2', text: 'hi' }, exec('ui-2'));
    const other = await ledger.run('k1', { type: 'session/prompt', id: 'ui-3', text: 'bye' }, exec('ui-3'));
    expect(runs).toBe(1);
    expect(first).toMatchObject({ id: 'ui-1', data: { n: 1 } });
    expect(again).toMatchObject({ id: 'ui-2', success: true, data: { n: 1 } });
    expect(other).toMatchObject({ id: 'ui-3', success: false, problem: { code: 'idempotency-conflict' } });
  });

  it('treats member order as the same content and forgets the oldest key past its bound', async () => {
    const ledger = new IdempotencyLedger(2);
    let runs = 0;
    const exec = () => Promise.resolve(ok('x', ++runs));
    await ledger.run('a', { type: 't', id: '1', x: 1, y: 2 }, exec);
    await ledger.run('a', { y: 2, type: 't', id: '2', x: 1 }, exec);
    expect(runs).toBe(1);
    await ledger.run('b', { type: 't', id: '3' }, exec);
    await ledger.run('c', { type: 't', id: '4' }, exec);
    await ledger.run('a', { type: 't', id: '5', x: 1, y: 2 }, exec);
    expect(runs).toBe(4);
  });
});

describe('authorizeTerminal', () => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'tavro-home-'));
  const project = mkdtempSync(path.join(os.tmpdir(), 'tavro-project-'));
  const outside = mkdtempSync(path.join(os.tmpdir(), 'tavro-outside-'));
  mkdirSync(path.join(home, 'src'));
  symlinkSync(outside, path.join(home, 'escape'));

  it.each([
    ['a folder under home', path.join(home, 'src'), true],
    ['home written as ~', '~', true],
    ['a folder under ~/', '~/src', true],
    ['a link under ~/ that leads elsewhere', '~/escape', false],
    ['~user is not a home', '~src', false],
    ['an opened project', project, true],
    ['a folder elsewhere', outside, false],
    ['a link in home that leads elsewhere', path.join(home, 'escape'), false],
    ['a missing folder', path.join(home, 'nope'), false],
    ['a relative path', 'src', false],
    ['an empty cwd', '  ', false],
  ])('%s', (_name, cwd, allowed) => {
    const result = authorizeTerminal({ cwd, projectPath: '' }, home, [project]);
    expect(result.success).toBe(allowed);
    if (!result.success) expect(result.error).toMatch(/\S/);
  });

  it('answers the folder it resolved, so the shell starts there', () => {
    expect(authorizeTerminal({ cwd: '~/src', projectPath: '' }, home, [])).toEqual({ success: true, cwd: realpathSync(path.join(home, 'src')) });
  });
});
