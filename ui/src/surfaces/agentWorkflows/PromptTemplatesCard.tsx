// The prompt templates the host offers, each with a switch; a change is sent at once (the host
// keeps the template's state itself, not in the settings areas) and undone on the page when the
// host refuses it.
import { useEffect, useState } from 'react';
import { failureText } from '../../host/failureText';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame, SwitchField } from '../settings/fields';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { agentWorkflowsTexts } from './agentWorkflows.i18n';
import { readTemplates, type PromptTemplate } from './promptTemplates';
import './agentWorkflows.css';

type Note = { tone: 'ok' | 'error'; text: string } | null;

export function PromptTemplatesCard({ client, host }: SettingsCardProps) {
  const t = useSurfaceText(agentWorkflowsTexts);
  const locale = useSurfaceLocale();
  const [templates, setTemplates] = useState<PromptTemplate[] | { error: string } | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [note, setNote] = useState<Note>(null);

  useEffect(() => {
    let live = true;
    if (client)
      void client.request({ type: 'prompts/list' }).then((response) => {
        if (live) setTemplates(response.success ? readTemplates(response.data) : { error: failureText(response, locale) ?? response.error ?? response.command });
      });
    return () => {
      live = false;
    };
  }, [client, locale]);

  const toggle = async (template: PromptTemplate, enabled: boolean) => {
    if (!client || busy || !Array.isArray(templates)) return;
    setBusy(template.id);
    setNote(null);
    const response = await client.request({ type: 'prompts/set_enabled', promptId: template.id, enabled });
    setBusy(null);
    if (!response.success) {
      setNote({ tone: 'error', text: t('prompts.toggleFailed', { name: template.name, error: failureText(response, locale) ?? response.error ?? response.command }) });
      return;
    }
    setTemplates((list) => (Array.isArray(list) ? list.map((item) => (item.id === template.id ? { ...item, enabled } : item)) : list));
    setNote({ tone: 'ok', text: t(enabled ? 'prompts.enabled' : 'prompts.disabled', { name: template.name }) });
  };

  return (
    <SettingsCardFrame title={t('prompts.title')} hint={t('prompts.hint')} testId="prompt-templates">
      {templates === null && <p className="tavro-settings-hint">{t('prompts.loading')}</p>}
      {templates !== null && !Array.isArray(templates) && (
        <p className="tavro-settings-field-error" role="alert">
          {t('prompts.loadFailed', { error: templates.error })}
        </p>
      )}
      {Array.isArray(templates) && templates.length === 0 && <p className="tavro-settings-hint">{t('prompts.empty')}</p>}
      {Array.isArray(templates) && templates.length > 0 && (
        <ul className="tavro-template-list">
          {templates.map((template) => (
            <li key={template.id} data-prompt-id={template.id}>
              <SwitchField label={template.name} checked={template.enabled} disabled={host.viewOnly || busy !== null} onChange={(on) => void toggle(template, on)} />
              <small>{template.id}</small>
            </li>
          ))}
        </ul>
      )}
      {note && (
        <p className={`tavro-settings-feedback${note.tone === 'error' ? ' tavro-settings-feedback--error' : ''}`} role={note.tone === 'error' ? 'alert' : 'status'}>
          {note.text}
        </p>
      )}
    </SettingsCardFrame>
  );
}
