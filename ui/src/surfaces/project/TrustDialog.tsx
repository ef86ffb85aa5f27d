// Asks whether agents may work in the open project: read and change its files and run commands there.
import { useState } from 'react';
import { useSurfaceText } from '../text';
import { folderName } from './folderName';
import { ProjectDialog } from './ProjectDialog';
import { projectTexts } from './project.i18n';

export interface TrustDialogProps {
  projectPath: string;
  /** Trusts the project; resolves to the error text to show, or null once it is trusted. */
  onTrust(): Promise<string | null>;
  onNotNow(): void;
}


export function TrustDialog({ projectPath, onTrust, onNotNow }: TrustDialogProps) {
  const t = useSurfaceText(projectTexts);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const trust = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    const failure = await onTrust();
    setBusy(false);
    if (failure) setError(t('trust.failed', { error: failure }));
  };

  return (
    <ProjectDialog testId="trust-dialog" title={t('trust.title')} onCancel={onNotNow}>
      <div className="tavro-project-target" title={projectPath}>
        <strong>{folderName(projectPath)}</strong>
        <code>{projectPath}</code>
      </div>
      <p>{t('trust.message')}</p>
      {error && (
        <p className="tavro-project-error" role="alert" data-testid="trust-error">
          {error}
        </p>
      )}
      <div className="tavro-project-actions">
        <button type="button" data-choice="not-now" onClick={onNotNow}>
          {t('trust.notNow')}
        </button>
        <button type="button" data-choice="trust" data-autofocus="true" className="is-primary" disabled={busy} onClick={() => void trust()}>
          {busy ? t('trust.working') : t('trust.trust')}
        </button>
      </div>
    </ProjectDialog>
  );
}
