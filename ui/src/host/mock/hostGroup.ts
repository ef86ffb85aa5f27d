// Handler group "host": status, directory listing, search logs, usage and pairing.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import { MOCK_HOME, MOCK_HOME_FOLDERS, PAIRING_ENDPOINT, usageRollup, webSearchLog } from './fixtures';
import { GENERAL_WORKSPACE_PATH } from './sessionStore';
import { MockFailure, optBool, optInteger, optString } from './util';

const CAPABILITIES = [
  'customTools',
  'mcpLifecycle',
  'productTranscript',
  'compaction',
  'extensions',
  'prompts',
  'process',
  'sessionSearch',
  'sessionPin',
  'sessionLifecycle',
  'sessionPause',
  'runInterventions',
  'queuedTurns',
  'sessionUserMessageIndex',
  'sessionTranscriptSeek',
  'sessionExport',
  'usage',
  'subagentWorktree',
  'marketplaceHub',
  'automation',
  'flashcardStudy',
  'knowledgeBases',
];

export function hostStatus(ctx: MockContext): Record<string, unknown> {
  const capabilities: Record<string, unknown> = {};
  for (const name of CAPABILITIES) capabilities[name] = true;
  capabilities.pty = false;
  capabilities.contextTelemetryVersion = 1;
  return {
    mode: ctx.mode(),
    ready: true,
    mock: true,
    tavroRoot: '~/.tavro',
    generalWorkspacePath: GENERAL_WORKSPACE_PATH,
    activeSessionIds: [...ctx.state.sessions.keys()],
    capabilities,
  };
}

interface HostGroupState {
  searchLog: Record<string, unknown>[] | null;
  pairingEnabled: boolean;
  devices: { deviceId: string; name: string; pairedAt: string; lastSeenAt: string }[];
}

function hostState(ctx: MockContext): HostGroupState {
  return ctx.group<HostGroupState>('host', () => ({
    searchLog: null,
    pairingEnabled: true,
    devices: [{ deviceId: 'device-phone-1', name: 'Mock Phone', pairedAt: ctx.nowIso(), lastSeenAt: ctx.nowIso() }],
  }));
}

/** A fake home directory with the usual folders; one level of fake content below each. */
function listDir(command: Record<string, unknown>): Record<string, unknown> {
  const path = (optString(command, 'path') ?? MOCK_HOME).replace(/\/+$/, '') || '/';
  const includeHidden = optBool(command, 'includeHidden');
  let names: { name: string; kind: 'directory' | 'file' }[];
  if (path === MOCK_HOME) {
    names = MOCK_HOME_FOLDERS.map((name) => ({ name, kind: 'directory' as const }));
    if (includeHidden) names.push({ name: '.tavro', kind: 'directory' }, { name: '.profile', kind: 'file' });
  } else if (path === `${MOCK_HOME}/Projects`) {
    names = ['tavro-demo', 'notes-site', 'scratch'].map((name) => ({ name, kind: 'directory' as const }));
  } else if (path.startsWith(`${MOCK_HOME}/`)) {
    names = [
      { name: 'README.md', kind: 'file' },
      { name: 'src', kind: 'directory' },
    ];
  } else if (path === '/Users') {
    names = [{ name: 'mock', kind: 'directory' }];
  } else if (path === '/') {
    names = [{ name: 'Users', kind: 'directory' }];
  } else {
    throw new MockFailure(`No such directory: ${path}`);
  }
  const parent = path === '/' ? null : path.slice(0, path.lastIndexOf('/')) || '/';
  return {
    path,
    parentPath: parent,
    homePath: MOCK_HOME,
    entries: names.map((entry) => ({ ...entry, path: path === '/' ? `/${entry.name}` : `${path}/${entry.name}` })),
  };
}

export const hostGroup: HandlerGroup = {
  name: 'host',
  commands: {
    'host/ping': (_command, ctx) => ({ pong: true, at: ctx.nowIso() }),
    'host/status': (_command, ctx) => hostStatus(ctx),
    'host/list-dir': (command) => listDir(command),
    'web/search-log-list': (command, ctx) => {
      const state = hostState(ctx);
      state.searchLog ??= webSearchLog(ctx.now());
      const status = optString(command, 'status');
      const entries = status ? state.searchLog.filter((entry) => entry.status === status) : state.searchLog;
      const limit = Math.max(1, Math.min(200, optInteger(command, 'limit') ?? 50));
      const offset = Math.max(0, optInteger(command, 'offset') ?? 0);
      return { page: { entries: entries.slice(offset, offset + limit), total: entries.length, offset, limit } };
    },
    'web/search-log-clear': (_command, ctx) => {
      const state = hostState(ctx);
      const cleared = (state.searchLog ?? webSearchLog(ctx.now())).length;
      state.searchLog = [];
      return { cleared };
    },
    'usage/get-rollup': (command, ctx) => ({
      ...usageRollup(ctx.now(), optString(command, 'window') ?? 'week'),
      timeZone: optString(command, 'timeZone') ?? 'UTC',
      projectPath: optString(command, 'projectPath') ?? null,
    }),
    'usage/get-session': (command, ctx) => {
      const sessionId = optString(command, 'sessionId');
      const session = sessionId ? ctx.state.sessions.get(sessionId) : undefined;
      if (!session) throw new MockFailure(`unknown session ${sessionId ?? ''}`.trimEnd());
      const replies = session.transcript.filter((message) => message.role === 'assistant');
      const runs = replies.length;
      const chars = session.transcript.reduce((sum, message) => sum + message.text.length, 0);
      // One model request per reply and one more after each tool call; the fixed preamble is
      // written to the cache on the first request and read from it on every later one.
      const requests = replies.reduce((sum, message) => sum + 1 + message.tools.length, 0);
      const last = replies.at(-1);
      const lastOutput = last ? Math.max(1, Math.ceil(last.text.length / 4)) : 0;
      return {
        sessionId: session.id,
        runs,
        requests,
        inputTokens: 2400 * runs + Math.ceil(chars / 4),
        outputTokens: Math.ceil(chars / 8),
        cacheReadTokens: requests > 1 ? 2000 * (requests - 1) : 0,
        cacheWriteTokens: requests > 0 ? 2000 : 0,
        lastRequest: last ? { outputTokens: lastOutput, generationMs: lastOutput * 20 } : null,
        costUsd: 0,
      };
    },
    'usage/list-recent': (command, ctx) => {
      const limit = Math.max(1, Math.min(100, optInteger(command, 'limit') ?? 20));
      const offset = Math.max(0, optInteger(command, 'offset') ?? 0);
      const sessions = [...ctx.state.sessions.values()].sort((a, b) => b.updatedAt - a.updatedAt);
      const entries = sessions.slice(offset, offset + limit).map((session) => ({
        sessionId: session.id,
        name: session.name,
        updatedAt: new Date(session.updatedAt).toISOString(),
        inputTokens: 2400 + session.transcript.length * 300,
        outputTokens: session.transcript.length * 120,
      }));
      return { entries, total: sessions.length, offset, limit, windowMinutes: optInteger(command, 'windowMinutes') ?? 1440 };
    },
    'host/pairing-status': (_command, ctx) => {
      const state = hostState(ctx);
      return { enabled: state.pairingEnabled, endpoint: PAIRING_ENDPOINT, pairedDeviceCount: state.devices.length };
    },
    'host/pairing-set-enabled': (command, ctx) => {
      if (typeof command.enabled !== 'boolean') throw new MockFailure('enabled must be a boolean');
      hostState(ctx).pairingEnabled = command.enabled;
      return { enabled: command.enabled };
    },
    'host/pairing-create-code': (_command, ctx) => {
      const state = hostState(ctx);
      if (!state.pairingEnabled) throw new MockFailure('pairing-disabled', 'pairing-disabled');
      const code = String(Math.floor(ctx.random() * 1e6)).padStart(6, '0');
      return { code, endpoint: PAIRING_ENDPOINT, expiresAt: new Date(ctx.now() + 5 * 60000).toISOString() };
    },
    'host/pairing-list-devices': (_command, ctx) => ({ devices: hostState(ctx).devices }),
    'host/pairing-revoke-device': (command, ctx) => {
      const state = hostState(ctx);
      const deviceId = optString(command, 'deviceId');
      const before = state.devices.length;
      state.devices = state.devices.filter((device) => device.deviceId !== deviceId);
      if (state.devices.length === before) throw new MockFailure(`unknown device ${deviceId ?? ''}`.trimEnd());
      return { revoked: true, deviceId };
    },
  },
};
