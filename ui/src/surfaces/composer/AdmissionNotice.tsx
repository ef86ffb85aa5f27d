// Says why sending is on hold when the checks of the session's run gave up, and offers to check again.
import type { StateRuntime } from '../../state/runtime';
import { useAppSelector } from '../../state/store';
import { useSurfaceText } from '../text';
import { composerTexts } from './composer.i18n';

export function AdmissionNotice({ runtime }: { runtime: StateRuntime }) {
  const t = useSurfaceText(composerTexts);
  const failure = useAppSelector((s) => (s.foregroundAdmission === 'ready' ? null : s.foregroundCheckFailure), Object.is, runtime.store);
  if (!failure) return null;
  return (
    <div className="tavro-admission-notice" role="alert" data-testid="admission-notice">
      <span title={failure}>{t('admission.failed')}</span>
      <button type="button" onClick={() => void runtime.lifecycle.retryForegroundCheck()}>
        {t('admission.retry')}
      </button>
    </div>
  );
}
