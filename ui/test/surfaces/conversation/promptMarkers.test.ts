import { describe, expect, it } from 'vitest';
import { buildSkillInvocation, parseSkillInvocation, PROMPT_META_TAGS, stripHostBlocks } from '../../../src/surfaces/composer/promptMarkers';

describe('skill marker', () => {
  it('builds the four-part invocation text', () => {
    expect(buildSkillInvocation('review', 'sk-1', '  check auth  ')).toBe(
      '[tavro-skill:review]\nFollow the installed skill "review" (id: sk-1). Apply its workflow to the user request below.\n---\ncheck auth',
    );
    expect(buildSkillInvocation('review', 'sk-1', '').endsWith('\n---\n(no additional user request)')).toBe(true);
  });

  it.each([
    ['[tavro-skill:review]\nFollow …\n---\nlook at login', { skill: 'review', request: 'look at login' }],
    ['[tavro-skill:review]\nintro\n---\nignored\n## User request\nthe real one', { skill: 'review', request: 'the real one' }],
    ['[tavro-skill:plan]\nx\n---\n(no additional user request)', { skill: 'plan', request: null }],
    ['/writing-plans draft a plan', { skill: 'writing-plans', request: 'draft a plan' }],
    ['/compact keep decisions', null],
    ['/goal ship it', null],
    ['plain words', null],
  ])('reads %j back', (text, expected) => {
    expect(parseSkillInvocation(text)).toEqual(expected);
  });

  it('round-trips a built invocation', () => {
    expect(parseSkillInvocation(buildSkillInvocation('review', 'id-9', 'fix the bug'))).toEqual({ skill: 'review', request: 'fix the bug' });
  });
});

describe('stripping host blocks', () => {
  it.each([
    ['plain prompt', 'plain prompt'],
    ['system stuff\n---\nUser:\nwhat I wrote', 'what I wrote'],
    ['a\n---\nUser:\nfirst\n---\nUser:\nsecond', 'second'],
    ['ctx\n---\nCurrent user message:\nhello there', 'hello there'],
    ['[tavro-plan-execute:inline v3] Plan: Ship the parser', '执行计划：Ship the parser'],
    ['[tavro-plan-execute:verify v12] Plan: Check it', '验证计划：Check it'],
    ['<context_ref path="a.ts">secret body</context_ref>\nreview this', 'review this'],
    ['<startup_context>boot</startup_context>hi', 'hi'],
    ['[tavro plan context v2 id=4]\nsteps\n[end plan context]\ngo on', 'go on'],
    ['[tavro-notes]\nhidden\n[/tavro-notes]\nvisible', 'visible'],
    ['[tavro-skill:review]\nFollow the installed skill "review" (id: x).\n---\nthe request', 'the request'],
    [`${PROMPT_META_TAGS[0]}\nOperating contract for this turn:\n- rule one\n- rule two`, ''],
    [`do the thing\n\n${PROMPT_META_TAGS[2]}\nbe brief`, 'do the thing'],
    ['fix it\nOperating contract for this turn:\nlots', 'fix it'],
    ['User: only this', 'only this'],
  ])('%j → %j', (input, expected) => {
    expect(stripHostBlocks(input)).toBe(expected);
  });
});
