import { describe, expect, it } from 'vitest';
import { readRuleSet, rulesToSend, sameRules } from '../../../src/surfaces/agentWorkflows/permissionRules';

describe('permission rules on the Agent & Workflows page', () => {
  const reply = { layer: 'user', revision: 4, rules: [{ action: 'deny', tool: 'bash', pattern: 'rm -rf *', note: 'kept by the host' }, { action: 'allow', tool: 'read' }, 'junk', { action: 'weird', tool: 'x' }] };

  it('reads the rows, sends them back with the fields it does not show, and sees an untouched list as unchanged', () => {
    const set = readRuleSet(reply);
    expect(set.revision).toBe(4);
    expect(set.rules.map(({ action, tool, pattern }) => [action, tool, pattern])).toEqual([
      ['deny', 'bash', 'rm -rf *'],
      ['allow', 'read', ''],
      ['ask', 'x', ''],
    ]);
    expect(sameRules(set.rules, set.rules)).toBe(true);
    const edited = set.rules.map((rule, index) => (index === 0 ? { ...rule, pattern: ' ' } : rule));
    expect(sameRules(edited, set.rules)).toBe(false);
    expect(rulesToSend(edited)).toEqual({
      ok: true,
      rules: [{ action: 'deny', tool: 'bash', note: 'kept by the host' }, { action: 'allow', tool: 'read' }, { action: 'ask', tool: 'x' }],
    });
  });

  it.each([
    [[{ action: 'ask' as const, tool: '  ', pattern: '' }], [0]],
    [[{ action: 'allow' as const, tool: 'bash', pattern: '' }, { action: 'deny' as const, tool: '', pattern: 'x' }, { action: 'ask' as const, tool: '', pattern: '' }], [1, 2]],
  ])('refuses rows without a tool (%#)', (drafts, rows) => {
    expect(rulesToSend(drafts)).toEqual({ ok: false, missingTool: rows });
  });

  it('reads a reply without rules as an empty list', () => {
    expect(readRuleSet(undefined)).toEqual({ revision: undefined, rules: [] });
  });
});
