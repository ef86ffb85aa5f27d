// "voice/live/…": a simulated live-voice session without audio.
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import { MockFailure, inputOf, optString } from './util';

interface VoiceState {
  provider: string;
  keys: Set<string>;
  call: { callId: string; sessionId: string | null; muted: boolean; startedAt: string } | null;
  settings: Record<string, unknown>;
}

function voiceState(ctx: MockContext): VoiceState {
  return ctx.group<VoiceState>('voice', () => ({ provider: 'mock-voice', keys: new Set(), call: null, settings: { voice: 'calm', language: 'auto' } }));
}

function publish(ctx: MockContext, state: VoiceState): Record<string, unknown> {
  const status = { provider: state.provider, active: state.call !== null, call: state.call, settings: state.settings };
  ctx.emit({ type: 'voice/live-updated', status });
  return status;
}

function requireCall(state: VoiceState): NonNullable<VoiceState['call']> {
  if (!state.call) throw new MockFailure('voice-not-active: no live voice call');
  return state.call;
}

export const voiceGroup: HandlerGroup = {
  name: 'voice',
  commands: {},
  families: {
    'voice/live/': (command, ctx) => {
      const state = voiceState(ctx);
      const input = inputOf(command);
      switch (command.type) {
        case 'voice/live/status':
          return { provider: state.provider, active: state.call !== null, call: state.call, settings: state.settings };
        case 'voice/live/settings-schema':
          return { fields: [{ key: 'voice', kind: 'select', options: ['calm', 'bright'] }, { key: 'language', kind: 'text' }] };
        case 'voice/live/apply-settings':
          state.settings = { ...state.settings, ...(typeof input.settings === 'object' && input.settings ? input.settings : input) };
          return publish(ctx, state);
        case 'voice/live/set-provider-key':
          state.keys.add(optString(input, 'providerId') ?? state.provider);
          return { stored: true };
        case 'voice/live/start':
          if (state.call) throw new MockFailure('voice-already-active: a live voice call is running');
          state.call = { callId: ctx.newId(), sessionId: optString(input, 'sessionId') ?? null, muted: false, startedAt: ctx.nowIso() };
          return publish(ctx, state);
        case 'voice/live/rebind':
        case 'voice/live/set-intended-session':
          requireCall(state).sessionId = optString(input, 'sessionId') ?? null;
          return publish(ctx, state);
        case 'voice/live/set-muted':
          requireCall(state).muted = input.muted === true;
          return publish(ctx, state);
        case 'voice/live/report-event':
          requireCall(state);
          return { recorded: true };
        case 'voice/live/end':
          state.call = null;
          return publish(ctx, state);
        default:
          throw new MockFailure(`mock client does not implement ${command.type}`);
      }
    },
  },
};
