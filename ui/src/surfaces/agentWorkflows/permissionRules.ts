// Permission rules as the Agent & Workflows page edits them: the host keeps a list of records per
// layer; the page shows each as an action, a tool and an optional argument pattern, and keeps any
// other field a rule carries so a save never drops what the host stored.

export type RuleAction = 'allow' | 'ask' | 'deny';
export const RULE_ACTIONS: readonly RuleAction[] = ['allow', 'ask', 'deny'];

export interface RuleDraft {
  action: RuleAction;
  tool: string;
  pattern: string;
  /** The rule as the host sent it (absent for a new rule); fields the page does not show come from here. */
  stored?: Record<string, unknown>;
}

export interface RuleSet {
  revision: number | undefined;
  rules: RuleDraft[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The rules of a "permissions/get-rules" or "permissions/set-rules" reply. */
export function readRuleSet(data: unknown): RuleSet {
  const record = isRecord(data) ? data : {};
  const rules = Array.isArray(record.rules) ? record.rules.filter(isRecord) : [];
  return {
    revision: typeof record.revision === 'number' ? record.revision : undefined,
    rules: rules.map((rule) => ({
      action: RULE_ACTIONS.includes(rule.action as RuleAction) ? (rule.action as RuleAction) : 'ask',
      tool: typeof rule.tool === 'string' ? rule.tool : '',
      pattern: typeof rule.pattern === 'string' ? rule.pattern : '',
      stored: rule,
    })),
  };
}

export type RulesCheck = { ok: true; rules: Record<string, unknown>[] } | { ok: false; missingTool: number[] };

/** The list to send, or the rows (from 0) that have no tool: a rule without one would match nothing. */
export function rulesToSend(drafts: readonly RuleDraft[]): RulesCheck {
  const missingTool = drafts.flatMap((draft, index) => (draft.tool.trim() === '' ? [index] : []));
  if (missingTool.length > 0) return { ok: false, missingTool };
  return {
    ok: true,
    rules: drafts.map((draft) => {
      const { pattern: _pattern, ...kept } = draft.stored ?? {};
      const pattern = draft.pattern.trim();
      return { ...kept, action: draft.action, tool: draft.tool.trim(), ...(pattern ? { pattern } : {}) };
    }),
  };
}

/** True when the drafts would send the list the host already has. */
export function sameRules(drafts: readonly RuleDraft[], stored: readonly RuleDraft[]): boolean {
  const a = rulesToSend(drafts);
  const b = rulesToSend(stored);
  if (!a.ok || !b.ok) return false;
  return JSON.stringify(a.rules) === JSON.stringify(b.rules);
}
