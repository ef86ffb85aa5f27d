// The project dialogs over the workspace: the typed folder path and the trust question.
import type { StateRuntime } from '../../state/runtime';
import { useAppSelector } from '../../state/store';
import { lazySurface } from '../lazySurface';
import type { ProjectOpener } from './useProjectOpener';

// Asked for only when a folder is typed or a new project is opened; fetched once the page is idle.
const FolderPathDialog = lazySurface(() => import('./FolderPathDialog'), 'FolderPathDialog', { warm: true });
const TrustDialog = lazySurface(() => import('./TrustDialog'), 'TrustDialog', { warm: true });

export interface ProjectDialogsProps {
  runtime: StateRuntime;
  opener: ProjectOpener;
}

export function ProjectDialogs({ runtime, opener }: ProjectDialogsProps) {
  const store = runtime.store;
  const trustOpen = useAppSelector((s) => s.trustDialogOpen, Object.is, store);
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  return (
    <>
      {opener.typing && <FolderPathDialog onOpen={opener.openTyped} onCancel={opener.cancelTyping} />}
      {trustOpen && projectPath && !opener.typing && (
        <TrustDialog
          key={projectPath}
          projectPath={projectPath}
          onTrust={async () => {
            const result = await runtime.navigator.trustProject();
            return result.ok ? null : result.error;
          }}
          onNotNow={() => store.dispatch({ type: 'project/trust-dialog', open: false })}
        />
      )}
    </>
  );
}
