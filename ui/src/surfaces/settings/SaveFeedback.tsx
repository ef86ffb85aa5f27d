// The feedback line under a settings form: what the last save did, or why it failed.
import { failureText } from '../../host/failureText';
import { useSurfaceLocale, useSurfaceText } from '../text';
import type { SaveOutcome } from './saveOutcome';
import { settingsTexts } from './settings.i18n';

export function SaveFeedback({ outcome, onReload }: { outcome: SaveOutcome | null; onReload?: () => void }) {
  const t = useSurfaceText(settingsTexts);
  const locale = useSurfaceLocale();
  if (!outcome) return null;
  if (outcome.kind === 'saved' || outcome.kind === 'unchanged') {
    const message = outcome.kind === 'unchanged' ? t('save.unchanged') : outcome.remote ? t('save.remote') : t('save.local');
    return (
      <p className="tavro-settings-feedback" data-testid="settings-feedback-ok" role="status">
        {message}
      </p>
    );
  }
  const message =
    outcome.kind === 'conflict'
      ? t('save.conflict')
      : outcome.kind === 'domains-refused'
        ? t('save.domainsRefused')
        : (failureText({ command: 'settings/apply', error: outcome.error, ...(outcome.problem ? { problem: outcome.problem } : {}) }, locale) ?? outcome.error);
  return (
    <p className="tavro-settings-feedback tavro-settings-feedback--error" data-testid="settings-feedback-error" role="alert">
      {message}
      {outcome.kind === 'conflict' && onReload && (
        <button type="button" onClick={onReload}>
          {t('save.reload')}
        </button>
      )}
    </p>
  );
}
