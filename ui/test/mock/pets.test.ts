// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeHarness } from './harness';

describe('the pet', () => {
  it('follows a run: running while it works, review when it completes', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.call('session/prompt', { sessionId, input: { text: 'hello pet', clientMessageId: 'u-1' } });
    h.clock.runAll();
    const states = h.pushesOfType('pet/state').map((push) => {
      const pet = push.pet as { state: string; activity?: { phase: string } };
      return `${pet.state}${pet.activity ? `/${pet.activity.phase}` : ''}`;
    });
    expect(states[0]).toBe('running/accepted');
    expect(states).toContain('running/waiting-first-token');
    expect(states.at(-1)).toBe('review');
    expect(h.pushesOfType('pet/state').at(-1)?.pet).toMatchObject({ petId: 'tavro-default', displayName: 'Tavro' });
  });

  it('says which tool runs while one does, and goes back to the run phase when it ends', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.call('session/prompt', { sessionId, input: { text: 'look at ./notes.md and ./todo.txt', clientMessageId: 'u-1' } });
    h.clock.runAll();
    const activities = h.pushesOfType('pet/state').map((push) => (push.pet as { state: string; activity?: Record<string, unknown> }).activity ?? null);
    const shown = activities.map((a) => (a?.phase === 'tool-running' ? `${String(a.toolName)}:${String(a.detail ?? '')}` : String(a?.phase ?? 'none')));
    // The echo tool runs around the reads: each read shows while it runs, then the echo again, then
    // the run's own phase once no tool runs.
    expect(shown).toContainEqual('read_file:./notes.md');
    expect(shown.slice(shown.indexOf('read_file:./notes.md') + 1, shown.indexOf('read_file:./todo.txt') + 2)).toEqual([
      'mock_echo:look at ./notes.md and ./todo.txt',
      'read_file:./todo.txt',
      'mock_echo:look at ./notes.md and ./todo.txt',
    ]);
    expect(activities.find((a) => a?.detail === './notes.md')).toEqual({ phase: 'tool-running', toolName: 'read_file', actionVerb: 'Read', detail: './notes.md' });
    expect(shown.at(-2)).toBe('streaming');
    expect(h.pushesOfType('pet/state').at(-1)?.pet).toMatchObject({ state: 'review' });
    expect((h.pushesOfType('pet/state').at(-1)?.pet as { activity?: unknown }).activity).toBeUndefined();
  });

  it('asks for approval over the tool that waits on it', async () => {
    const h = makeHarness();
    const sessionId = await h.createSession();
    await h.call('session/prompt', { sessionId, input: { text: 'echo this __TAVRO_PERMISSION__', clientMessageId: 'u-1' } });
    h.clock.advance(2000);
    expect(h.pushesOfType('pet/state').at(-1)?.pet).toMatchObject({ state: 'waiting', activity: { phase: 'waiting-permission' } });
  });

  it('activates, refuses to delete the bundled pet, and falls back to it when the active pet is deleted', async () => {
    const h = makeHarness();
    expect(await h.call('pet/set-active', { petId: 'pixel' })).toMatchObject({ pet: { petId: 'pixel', state: 'idle' } });
    expect(await h.send('pet/delete', { petId: 'tavro-default' })).toMatchObject({ success: false, error: 'tavro-default is bundled and cannot be removed' });
    expect(await h.call('pet/delete', { petId: 'pixel' })).toMatchObject({ deleted: 'pixel', fallbackPet: { petId: 'tavro-default' } });
    expect(await h.call('pet/list', {})).toMatchObject({ activePetId: 'tavro-default', pets: [{ id: 'tavro-default', active: true }] });
  });
});
