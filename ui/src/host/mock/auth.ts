// Account commands: simulated provider sign-in with a device code.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import { MockFailure, inputOf, optString } from './util';
import type { MockCommand } from './util';

interface Login {
  loginId: string;
  providerId: string;
  userCode: string;
  status: 'pending' | 'finished' | 'cancelled';
}

interface AuthState {
  accounts: Map<string, { account: string; signedInAt: string }>;
  logins: Map<string, Login>;
  quotaUsed: Map<string, number>;
}

const PROVIDERS = ['tavro-cloud', 'mock-provider'];
const QUOTA_LIMIT = 1000;

function authState(ctx: MockContext): AuthState {
  return ctx.group<AuthState>('auth', () => ({ accounts: new Map(), logins: new Map(), quotaUsed: new Map() }));
}

function providerOf(command: MockCommand): string {
  const providerId = optString(inputOf(command), 'providerId') ?? optString(command, 'providerId');
  if (!providerId) throw new MockFailure('providerId is required');
  if (!PROVIDERS.includes(providerId)) throw new MockFailure(`unknown provider ${providerId}`);
  return providerId;
}

function loginOf(ctx: MockContext, command: MockCommand): Login {
  const loginId = optString(inputOf(command), 'loginId') ?? optString(command, 'loginId');
  const login = loginId ? authState(ctx).logins.get(loginId) : undefined;
  if (!login) throw new MockFailure(`unknown login ${loginId ?? ''}`.trimEnd());
  return login;
}

function status(ctx: MockContext): Record<string, unknown> {
  const state = authState(ctx);
  return {
    providers: PROVIDERS.map((providerId) => {
      const account = state.accounts.get(providerId);
      return account ? { providerId, signedIn: true, ...account } : { providerId, signedIn: false };
    }),
  };
}

export const authGroup: HandlerGroup = {
  name: 'auth',
  commands: {
    'auth/status': (_command, ctx) => status(ctx),
    'auth/login': (command, ctx) => {
      const providerId = providerOf(command);
      const login: Login = {
        loginId: ctx.newId(),
        providerId,
        userCode: String(Math.floor(ctx.random() * 1e8)).padStart(8, '0'),
        status: 'pending',
      };
      authState(ctx).logins.set(login.loginId, login);
      ctx.emit({ type: 'auth/prompt', loginId: login.loginId, providerId, kind: 'device-code', userCode: login.userCode, message: `Enter code ${login.userCode}` });
      return { loginId: login.loginId, status: 'pending', userCode: login.userCode, verificationUrl: 'https://example.invalid/device' };
    },
    'auth/respond': (command, ctx) => {
      const login = loginOf(ctx, command);
      if (login.status !== 'pending') throw new MockFailure(`login ${login.loginId} is ${login.status}`);
      const value = optString(inputOf(command), 'value');
      if (value !== undefined && value !== login.userCode) throw new MockFailure('The code does not match');
      login.status = 'finished';
      authState(ctx).accounts.set(login.providerId, { account: 'mock@example.invalid', signedInAt: ctx.nowIso() });
      ctx.emit({ type: 'auth/login-finished', loginId: login.loginId, providerId: login.providerId, success: true });
      ctx.emit({ type: 'auth/updated', providerId: login.providerId });
      return { loginId: login.loginId, status: login.status };
    },
    'auth/cancel': (command, ctx) => {
      const login = loginOf(ctx, command);
      if (login.status === 'pending') login.status = 'cancelled';
      return { loginId: login.loginId, status: login.status };
    },
    'auth/claim': (command, ctx) => {
      const login = loginOf(ctx, command);
      return { loginId: login.loginId, claimed: login.status === 'pending' };
    },
    'auth/logout': (command, ctx) => {
      const providerId = providerOf(command);
      const removed = authState(ctx).accounts.delete(providerId);
      if (removed) ctx.emit({ type: 'auth/updated', providerId });
      return { providerId, signedOut: removed };
    },
    'auth/quota': (command, ctx) => {
      const providerId = providerOf(command);
      const used = authState(ctx).quotaUsed.get(providerId) ?? 120;
      return { providerId, used, limit: QUOTA_LIMIT, resetsAt: new Date(ctx.now() + 86400000).toISOString() };
    },
    'auth/reset-quota': (command, ctx) => {
      const providerId = providerOf(command);
      authState(ctx).quotaUsed.set(providerId, 0);
      ctx.emit({ type: 'auth/quota-updated', providerId, used: 0, limit: QUOTA_LIMIT });
      return { providerId, used: 0, limit: QUOTA_LIMIT };
    },
    'auth/refresh-catalog': (_command, ctx) => ({ refreshed: true, modelCount: 2, refreshedAt: ctx.nowIso() }),
  },
};
