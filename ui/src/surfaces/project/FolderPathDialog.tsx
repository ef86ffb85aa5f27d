// Where the page has no native folder chooser (a plain browser on the mock host), the user types the path.
import { useState } from 'react';
import { useSurfaceText } from '../text';
import { ProjectDialog } from './ProjectDialog';
import { projectTexts, type ProjectTextKey } from './project.i18n';

/** Why a typed folder path cannot be opened, or null when it can. */
export function folderPathProblem(path: string): ProjectTextKey | null {
  const trimmed = path.trim();
  if (trimmed === '') return 'path.empty';
  if (!trimmed.startsWith('/') && trimmed !== '~' && !trimmed.startsWith('~/')) return 'path.notAbsolute';
  return null;
}

export interface FolderPathDialogProps {
  /** Opens the folder; resolves to the error text to show, or null once it opened. */
  onOpen(path: string): Promise<string | null>;
  onCancel(): void;
}

export function FolderPathDialog({ onOpen, onCancel }: FolderPathDialogProps) {
  const t = useSurfaceText(projectTexts);
  const [path, setPath] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    if (busy) return;
    const problem = folderPathProblem(path);
    if (problem) {
      setError(t(problem));
      return;
    }
    setBusy(true);
    setError(null);
    const failure = await onOpen(path.trim());
    setBusy(false);
    if (failure) setError(failure);
  };

  return (
    <ProjectDialog testId="folder-path-dialog" title={t('path.title')} onCancel={onCancel}>
      <p>{t('path.message')}</p>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <label className="tavro-project-field">
          <span>{t('path.label')}</span>
          <input
            data-autofocus="true"
            data-testid="folder-path-input"
            value={path}
            placeholder={t('path.placeholder')}
            spellCheck={false}
            autoComplete="off"
            aria-invalid={error ? true : undefined}
            onChange={(event) => {
              setPath(event.currentTarget.value);
              setError(null);
            }}
          />
        </label>
        {error && (
          <p className="tavro-project-error" role="alert" data-testid="folder-path-error">
            {error}
          </p>
        )}
        <div className="tavro-project-actions">
          <button type="button" onClick={onCancel}>
            {t('path.cancel')}
          </button>
          <button type="submit" className="is-primary" disabled={busy}>
            {t('path.open')}
          </button>
        </div>
      </form>
    </ProjectDialog>
  );
}
