// The permission rules every project shares (the host's "user" layer): rows of action, tool and
// argument pattern, saved as one list against the revision they were read at, so two clients
// editing at once cannot overwrite each other without noticing.
import { useCallback, useEffect, useState } from 'react';
import { failureText } from '../../host/failureText';
import type { HostResponse } from '../../host/protocol';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame } from '../settings/fields';
import { settingsTexts } from '../settings/settings.i18n';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { agentWorkflowsTexts } from './agentWorkflows.i18n';
import { RULE_ACTIONS, readRuleSet, rulesToSend, sameRules, type RuleDraft, type RuleSet } from './permissionRules';
import './agentWorkflows.css';

const LAYER = 'user';
const RULES_CONFLICT = 'permission-rules-revision-conflict';

type Note = { tone: 'ok' | 'error'; text: string; reload?: boolean } | null;

export function PermissionRulesCard({ client, host }: SettingsCardProps) {
  const t = useSurfaceText(agentWorkflowsTexts);
  const ts = useSurfaceText(settingsTexts);
  const locale = useSurfaceLocale();
  const [loaded, setLoaded] = useState<RuleSet | { error: string } | null>(null);
  const [drafts, setDrafts] = useState<RuleDraft[]>([]);
  const [saving, setSaving] = useState(false);
  const [note, setNote] = useState<Note>(null);
  const [missing, setMissing] = useState<number[]>([]);

  const describe = useCallback((response: HostResponse) => failureText(response, locale) ?? response.error ?? response.command, [locale]);

  const fetchRules = useCallback(async (): Promise<RuleSet | { error: string } | null> => {
    if (!client) return null;
    const response = await client.request({ type: 'permissions/get-rules', layer: LAYER });
    return response.success ? readRuleSet(response.data) : { error: describe(response) };
  }, [client, describe]);

  const show = (next: RuleSet | { error: string } | null) => {
    if (next === null) return;
    setLoaded(next);
    if ('rules' in next) setDrafts(next.rules);
    setMissing([]);
  };
  const load = async () => show(await fetchRules());

  useEffect(() => {
    let live = true;
    void fetchRules().then((next) => live && show(next));
    return () => {
      live = false;
    };
  }, [fetchRules]);

  const edit = (index: number, change: Partial<RuleDraft>) => setDrafts((list) => list.map((draft, at) => (at === index ? { ...draft, ...change } : draft)));

  const save = async () => {
    if (!client || !loaded || !('rules' in loaded)) return;
    const check = rulesToSend(drafts);
    if (!check.ok) {
      setMissing(check.missingTool);
      setNote({ tone: 'error', text: t('rules.missingTool', { rows: check.missingTool.map((row) => row + 1).join(', ') }) });
      return;
    }
    setMissing([]);
    if (sameRules(drafts, loaded.rules)) {
      setNote({ tone: 'ok', text: ts('save.unchanged') });
      return;
    }
    setSaving(true);
    const response = await client.request({ type: 'permissions/set-rules', layer: LAYER, rules: check.rules, ...(loaded.revision !== undefined ? { expectedRevision: loaded.revision } : {}) });
    setSaving(false);
    if (!response.success) {
      const conflict = response.problem?.code === RULES_CONFLICT || response.error === RULES_CONFLICT;
      setNote(conflict ? { tone: 'error', text: t('rules.conflict'), reload: true } : { tone: 'error', text: t('rules.saveFailed', { error: describe(response) }) });
      return;
    }
    const set = readRuleSet(response.data);
    setLoaded(set);
    setDrafts(set.rules);
    setNote({ tone: 'ok', text: host.remote ? ts('save.remote') : ts('save.local') });
  };

  const readOnly = host.viewOnly || saving || !client;
  return (
    <SettingsCardFrame title={t('rules.title')} hint={t('rules.hint')} testId="permission-rules">
      {loaded === null && <p className="tavro-settings-hint">{t('rules.loading')}</p>}
      {loaded !== null && 'error' in loaded && (
        <p className="tavro-settings-field-error" role="alert">
          {t('rules.loadFailed', { error: loaded.error })}
        </p>
      )}
      {loaded !== null && 'rules' in loaded && (
        <form
          className="tavro-settings-form"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          {drafts.length === 0 ? (
            <p className="tavro-settings-hint">{t('rules.empty')}</p>
          ) : (
            <ol className="tavro-rule-list">
              {drafts.map((draft, index) => (
                <li key={index} data-testid="permission-rule">
                  <select aria-label={t('rules.action')} value={draft.action} disabled={readOnly} onChange={(e) => edit(index, { action: e.currentTarget.value as RuleDraft['action'] })}>
                    {RULE_ACTIONS.map((action) => (
                      <option key={action} value={action}>
                        {t(`rules.${action}`)}
                      </option>
                    ))}
                  </select>
                  <input
                    aria-label={t('rules.tool')}
                    placeholder={t('rules.tool')}
                    value={draft.tool}
                    disabled={readOnly}
                    spellCheck={false}
                    aria-invalid={missing.includes(index) ? true : undefined}
                    onChange={(e) => edit(index, { tool: e.currentTarget.value })}
                  />
                  <input aria-label={t('rules.pattern')} placeholder={t('rules.pattern')} value={draft.pattern} disabled={readOnly} spellCheck={false} onChange={(e) => edit(index, { pattern: e.currentTarget.value })} />
                  <button type="button" disabled={readOnly} aria-label={t('rules.removeLabel', { n: String(index + 1) })} onClick={() => setDrafts((list) => list.filter((_, at) => at !== index))}>
                    {t('rules.remove')}
                  </button>
                </li>
              ))}
            </ol>
          )}
          <div className="tavro-settings-actions">
            <button type="button" disabled={readOnly} onClick={() => setDrafts((list) => [...list, { action: 'ask', tool: '', pattern: '' }])}>
              {t('rules.add')}
            </button>
            <button type="submit" className="tavro-settings-primary" data-testid="permission-rules-save" disabled={readOnly}>
              {saving ? ts('save.saving') : ts('save.button')}
            </button>
            {note && (
              <p
                className={`tavro-settings-feedback${note.tone === 'error' ? ' tavro-settings-feedback--error' : ''}`}
                data-testid={note.tone === 'error' ? 'settings-feedback-error' : 'settings-feedback-ok'}
                role={note.tone === 'error' ? 'alert' : 'status'}
              >
                {note.text}
                {note.reload && (
                  <button type="button" onClick={() => void load().then(() => setNote(null))}>
                    {ts('save.reload')}
                  </button>
                )}
              </p>
            )}
          </div>
        </form>
      )}
    </SettingsCardFrame>
  );
}
