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

  it('activates, refuses to delete the bundled pet, and falls back to it when the active pet is deleted', async () => {
    const h = makeHarness();
    expect(await h.call('pet/set-active', { petId: 'pixel' })).toMatchObject({ pet: { petId: 'pixel', state: 'idle' } });
    expect(await h.send('pet/delete', { petId: 'tavro-default' })).toMatchObject({ success: false, error: 'tavro-default is bundled and cannot be removed' });
    expect(await h.call('pet/delete', { petId: 'pixel' })).toMatchObject({ deleted: 'pixel', fallbackPet: { petId: 'tavro-default' } });
    expect(await h.call('pet/list', {})).toMatchObject({ activePetId: 'tavro-default', pets: [{ id: 'tavro-default', active: true }] });
  });
});
