import { describe, expect, it, vi } from 'vitest';
import { HostClient } from '../../src/host/client';
import { KEY_REQUIRING_COMMANDS, PHONE_ACCESS_COMMANDS } from '../../src/host/commandRules';
import type { RemoteConnectionFactory } from '../../src/host/remoteConnection';
import { COMMAND_FIELDS } from '../../src/host/vocabulary/commandFields';
import { MOCK_ONLY_COMMANDS, SENT_COMMANDS, TABLE_ONLY_COMMANDS } from '../../src/host/vocabulary/commands';
import { MediaUploadError, bytesToBase64, uploadMedia } from '../../src/host/vocabulary/media';
import { HANDLED_PUSHES, RUN_EVENTS } from '../../src/host/vocabulary/pushes';
import { saveSettings } from '../../src/host/vocabulary/settings';
import { scriptedClient } from '../helpers/scriptedClient';

describe('command catalogue', () => {
  it('holds the 309 commands the page sends, each once, none of them mock-only', () => {
    expect(SENT_COMMANDS).toHaveLength(309);
    expect(new Set(SENT_COMMANDS).size).toBe(309);
    for (const type of MOCK_ONLY_COMMANDS) expect(SENT_COMMANDS).not.toContain(type);
    for (const type of SENT_COMMANDS) expect(type).toMatch(/^[a-z-]+(\/[a-z_-]+)+$/);
  });

  it('covers every key-requiring and phone-access command, and field entries only name sent commands', () => {
    const known = new Set<string>([...SENT_COMMANDS, ...TABLE_ONLY_COMMANDS]);
    for (const type of [...KEY_REQUIRING_COMMANDS, ...PHONE_ACCESS_COMMANDS]) expect(known.has(type), type).toBe(true);
    for (const type of Object.keys(COMMAND_FIELDS)) expect(SENT_COMMANDS).toContain(type);
  });

  it('lists 59 handled pushes and 17 run events without repeats', () => {
    expect(new Set(HANDLED_PUSHES).size).toBe(59);
    expect(new Set(RUN_EVENTS).size).toBe(17);
  });
});

describe('media upload', () => {
  const bytes = (n: number) => Uint8Array.from({ length: n }, (_, i) => i % 251);

  it('sends 1,000,000 bytes in chunks of 393,216, 393,216 and 213,568 under a 524,288 host limit', async () => {
    const { client, sent } = scriptedClient((command) => {
      if (command.type === 'media/save-begin') return { data: { uploadId: 'up-1', chunkMaxBytes: 524_288 } };
      if (command.type === 'media/save-finish') return { data: { asset: { id: 'asset-1' } } };
      return undefined;
    });
    const payload = bytes(1_000_000);
    const asset = await uploadMedia(client, { sessionId: 's', mimeType: 'image/png', source: 'paste', bytes: payload });
    expect(asset).toEqual({ id: 'asset-1' });
    expect(sent.map((c) => c.type)).toEqual([
      'media/save-begin',
      'media/save-chunk',
      'media/save-chunk',
      'media/save-chunk',
      'media/save-finish',
    ]);
    expect(sent[0]!.input).toEqual({ sessionId: 's', mimeType: 'image/png', source: 'paste', byteSize: 1_000_000 });
    const chunks = sent.filter((c) => c.type === 'media/save-chunk').map((c) => c.input as Record<string, unknown>);
    expect(chunks.map((c) => c.chunkIndex)).toEqual([0, 1, 2]);
    expect(chunks.map((c) => atob(c.base64Data as string).length)).toEqual([393_216, 393_216, 213_568]);
    expect(chunks[2]!.base64Data).toBe(bytesToBase64(payload.subarray(786_432)));
  });

  it('uses a smaller host limit as is', async () => {
    const { client, sent } = scriptedClient((command) =>
      command.type === 'media/save-begin' ? { data: { uploadId: 'up', chunkMaxBytes: 1000 } } : undefined,
    );
    await uploadMedia(client, { sessionId: 's', mimeType: 'text/plain', source: 'file', bytes: bytes(2500) });
    expect(sent.filter((c) => c.type === 'media/save-chunk')).toHaveLength(3);
  });

  it('refuses an empty payload without sending anything', async () => {
    const { client, sent } = scriptedClient(() => undefined);
    await expect(uploadMedia(client, { sessionId: 's', mimeType: 'x', source: 'y', bytes: new Uint8Array() })).rejects.toThrow(
      'media payload is empty',
    );
    expect(sent).toEqual([]);
  });

  it('aborts the upload when a chunk is refused and reports the host text', async () => {
    const { client, sent } = scriptedClient((command) => {
      if (command.type === 'media/save-begin') return { data: { uploadId: 'up-2', chunkMaxBytes: 100 } };
      if (command.type === 'media/save-chunk') return { success: false, error: 'disk full' };
      if (command.type === 'media/save-abort') return { success: false, error: 'gone' };
      return undefined;
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failure = uploadMedia(client, { sessionId: 's', mimeType: 'x', source: 'y', bytes: bytes(300) });
    await expect(failure).rejects.toMatchObject({ kind: 'rejected', message: 'disk full' });
    expect(sent.map((c) => c.type)).toEqual(['media/save-begin', 'media/save-chunk', 'media/save-abort']);
    expect(sent[2]!.input).toEqual({ uploadId: 'up-2' });
  });

  it('stops between chunks when cancelled and aborts the upload', async () => {
    const controller = new AbortController();
    const { client, sent } = scriptedClient((command) => {
      if (command.type === 'media/save-begin') return { data: { uploadId: 'up-3', chunkMaxBytes: 100 } };
      if (command.type === 'media/save-chunk') controller.abort();
      return undefined;
    });
    const upload = uploadMedia(client, { sessionId: 's', mimeType: 'x', source: 'y', bytes: bytes(300) }, controller.signal);
    await expect(upload).rejects.toBeInstanceOf(MediaUploadError);
    await expect(upload).rejects.toThrow('media upload cancelled');
    expect(sent.map((c) => c.type)).toEqual(['media/save-begin', 'media/save-chunk', 'media/save-abort']);
  });
});

describe('settings save', () => {
  const snapshot = (revision: number, config: Record<string, unknown>, domainRevisions: Record<string, number> = {}) => ({
    data: { snapshot: { revision, domainRevisions, config } },
  });

  it('sends nothing when only the MCP document changed', async () => {
    const { client, sent } = scriptedClient(() => snapshot(3, { mcp: { servers: [] }, web: { a: 1 } }));
    const result = await saveSettings(client, { mcp: { servers: ['x'] }, web: { a: 1 } });
    expect(result).toEqual({ status: 'unchanged' });
    expect(sent.map((c) => c.type)).toEqual(['settings/get']);
  });

  it('compares values as JSON regardless of member order', async () => {
    const { client, sent } = scriptedClient(() => snapshot(1, { web: { a: 1, b: 2 } }));
    expect(await saveSettings(client, { web: { b: 2, a: 1 } })).toEqual({ status: 'unchanged' });
    expect(sent).toHaveLength(1);
  });

  it('re-reads and retries once after a revision conflict, then succeeds', async () => {
    let applies = 0;
    const { client, sent } = scriptedClient((command) => {
      if (command.type === 'settings/get') return snapshot(applies === 0 ? 4 : 5, { thinking: 'low' }, { thinking: applies === 0 ? 2 : 3 });
      applies += 1;
      return applies === 1
        ? { success: false, error: 'conflict', problem: { code: 'settings-revision-conflict' } }
        : { data: { revision: 6 } };
    });
    const keys = ['key-1', 'key-2'];
    const result = await saveSettings(client, { thinking: 'high' }, () => keys.shift()!);
    expect(result).toEqual({ status: 'saved', data: { revision: 6 } });
    expect(sent.map((c) => c.type)).toEqual(['settings/get', 'settings/apply', 'settings/get', 'settings/apply']);
    expect(sent[3]!.input).toEqual({
      expectedRevision: 5,
      mutations: [{ kind: 'replace-domain', domain: 'thinking', value: 'high' }],
      expectedDomainRevisions: { thinking: 3 },
    });
  });

  it('gives up with the conflict code after a second conflict', async () => {
    const { client, sent } = scriptedClient((command) =>
      command.type === 'settings/get'
        ? snapshot(1, { thinking: 'low' })
        : { success: false, error: 'conflict', problem: { code: 'settings-revision-conflict' } },
    );
    const result = await saveSettings(client, { thinking: 'high' });
    expect(result).toEqual({
      status: 'failed',
      error: 'settings-revision-conflict',
      problem: { code: 'settings-revision-conflict' },
    });
    expect(sent.filter((c) => c.type === 'settings/apply')).toHaveLength(2);
  });

  it('runs saves one after another', async () => {
    const order: string[] = [];
    const { client } = scriptedClient((command) => {
      order.push(command.type);
      return command.type === 'settings/get' ? snapshot(1, {}) : undefined;
    });
    await Promise.all([saveSettings(client, { web: 1 }), saveSettings(client, { shell: 2 })]);
    expect(order).toEqual(['settings/get', 'settings/apply', 'settings/get', 'settings/apply']);
  });

  function remote(domainRevisions: Record<string, number>, config: Record<string, unknown>) {
    const applied: unknown[] = [];
    const factory: RemoteConnectionFactory = () => ({
      connect: async () => undefined,
      request: async (command) => {
        if (command.type === 'settings/apply') applied.push(command.input);
        const data = command.type === 'settings/get' ? { snapshot: { revision: 1, domainRevisions, config } } : {};
        return { type: 'response', command: command.type, id: command.id, success: true, data };
      },
      close: () => undefined,
      isOpen: () => true,
      presentedTarget: () => null,
      capabilities: () => ({}),
      hostInstanceId: () => null,
      updateSubscriptions: async () => undefined,
      subscribeBinary: () => () => undefined,
    });
    const client = new HostClient({ transport: 'remote', remoteTarget: { endpoint: 'ws://h' }, remoteConnection: factory });
    return { client, applied };
  }

  it('sends a remote host only the domains it names, folding knowledge into notes', async () => {
    const { client, applied } = remote({ notes: 7, web: 2 }, { notes: { dir: 'a' }, knowledge: { k: 0 } });
    await saveSettings(client, { web: { x: 1 }, knowledge: { k: 1 }, shell: 'zsh' });
    expect(applied).toEqual([
      {
        expectedRevision: 1,
        mutations: [
          { kind: 'replace-domain', domain: 'web', value: { x: 1 } },
          { kind: 'replace-domain', domain: 'notes', value: { dir: 'a', knowledge: { k: 1 } } },
        ],
        expectedDomainRevisions: { web: 2, notes: 7 },
      },
    ]);
  });

  it('fails a remote save whose domains the host names none of', async () => {
    const { client, applied } = remote({ web: 2 }, {});
    expect(await saveSettings(client, { shell: 'zsh' })).toEqual({
      status: 'failed',
      error: 'Remote Host does not accept these settings domains yet',
    });
    expect(applied).toEqual([]);
  });
});
