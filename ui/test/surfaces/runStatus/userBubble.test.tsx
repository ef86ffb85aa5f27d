import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { buildSkillInvocation, PROMPT_META_TAGS } from '../../../src/surfaces/composer/promptMarkers';
import { UserBubble } from '../../../src/surfaces/runStatus/MessageChrome';
import { bubbleWords } from '../../../src/surfaces/runStatus/userBubble';
import { makeLifecycleHarness } from '../../state/lifecycleHarness';

afterEach(cleanup);

describe('user bubble words', () => {
  it.each([
    ['a skill marker becomes the skill and its request', buildSkillInvocation('review', 'sk-1', 'check the diff'), { skill: 'review', slash: null, body: 'check the diff' }],
    ['a skill without a request has an empty body', buildSkillInvocation('review', 'sk-1', ''), { skill: 'review', slash: null, body: '' }],
    ['host blocks around the prompt are stripped', `${PROMPT_META_TAGS[0]}\nOperating contract for this turn:\nbe brief\n---\nUser:\nfix the build`, { skill: null, slash: null, body: 'fix the build' }],
    ['a plain prompt keeps its own separators', 'one\n---\ntwo', { skill: null, slash: null, body: 'one\n---\ntwo' }],
    ['a slash command stays a header', '/compact keep the plan', { skill: null, slash: { command: 'compact', rest: 'keep the plan' }, body: 'keep the plan' }],
  ])('%s', (_name, text, expected) => {
    expect(bubbleWords(text)).toEqual(expected);
  });
});

describe('skill prompts in the transcript', () => {
  it('show a skill chip and the request, live and after the transcript is reloaded from the host', async () => {
    const h = await makeLifecycleHarness();
    await h.openNewSession();
    const text = buildSkillInvocation('review', 'sk-review', 'check the diff');
    expect((await h.lifecycle.send({ text, skill: { id: 'sk-review' } })).ok).toBe(true);
    const shows = () => {
      const message = h.store.getState().messages.find((m) => m.role === 'user')!;
      render(<UserBubble message={message} />);
      const bubble = screen.getByTestId('user-bubble');
      const shown = [screen.getByTestId('user-skill-chip').textContent, bubble.querySelector('.tavro-user-text')!.textContent];
      cleanup();
      return { shown, raw: bubble.textContent!.includes('[tavro-skill:') };
    };
    expect(shows()).toEqual({ shown: ['review', 'check the diff'], raw: false });
    await h.runToIdle();
    await h.navigator.reloadTranscript();
    expect(h.store.getState().messages.find((m) => m.role === 'user')!.text).toBe(text);
    expect(shows()).toEqual({ shown: ['review', 'check the diff'], raw: false });
  });
});
