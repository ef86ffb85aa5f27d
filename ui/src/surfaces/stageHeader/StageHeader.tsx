// The top of the conversation column: which session this is and where it runs (stage header),
// then the folder, its trust and the engine of the session (session context bar).
import { Folder, FolderOpen, MessageSquarePlus, ShieldAlert, ShieldCheck } from 'lucide-react';
import type { AppStore } from '../../state/store';
import { useAppSelector } from '../../state/store';
import { folderName } from '../project/folderName';
import { useSurfaceText } from '../text';
import { engineLabel, runPill, sameHeading, stageHeading } from './stageHeaderModel';
import { stageHeaderTexts } from './stageHeader.i18n';
import './stageHeader.css';

export interface StageHeaderProps {
  store: AppStore;
  onOpenWorkspace(): void;
  onNewSession(): void;
}

const samePill = (a: ReturnType<typeof runPill>, b: ReturnType<typeof runPill>) => a?.kind === b?.kind && a?.text === b?.text;

export function StageHeader({ store, onOpenWorkspace, onNewSession }: StageHeaderProps) {
  const t = useSurfaceText(stageHeaderTexts);
  const heading = useAppSelector(stageHeading, sameHeading, store);
  const pill = useAppSelector(runPill, samePill, store);
  const engine = useAppSelector(engineLabel, Object.is, store);
  const title = heading.title === null ? t('header.newSession') : heading.title || t('header.untitled');
  const project = heading.projectPath;
  return (
    <div className="tavro-stage-top">
      <header className="tavro-stage-header" data-testid="stage-header" aria-label={t('header.label')}>
        <h1 className="tavro-stage-title" title={title} data-testid="stage-title">
          {title}
        </h1>
        <span className="tavro-stage-scope" data-testid="stage-scope" title={project ?? undefined}>
          {project ? <Folder size={12} aria-hidden /> : null}
          {project ? folderName(project) : t('header.general')}
        </span>
        {pill && (
          <span className="tavro-stage-pill" data-kind={pill.kind} data-testid="stage-run-status">
            {t(pill.text)}
          </span>
        )}
        <span className="tavro-stage-header-spacer" />
        <button type="button" className="tavro-stage-action" title={`${t('header.openWorkspace')} (Ctrl+O)`} aria-label={t('header.openWorkspace')} onClick={onOpenWorkspace}>
          <FolderOpen size={15} aria-hidden />
        </button>
        <button type="button" className="tavro-stage-action" title={`${t('header.newSessionAction')} (Ctrl+N)`} aria-label={t('header.newSessionAction')} onClick={onNewSession}>
          <MessageSquarePlus size={15} aria-hidden />
        </button>
      </header>
      <div className="tavro-session-context" data-testid="session-context-bar" aria-label={t('context.label')}>
        <code className="tavro-session-context-path" title={project ?? undefined}>
          {project ?? t('context.generalWorkspace')}
        </code>
        {project &&
          (heading.projectTrusted ? (
            <span className="tavro-session-context-trust is-trusted" data-testid="context-trust">
              <ShieldCheck size={12} aria-hidden /> {t('context.trusted')}
            </span>
          ) : (
            <>
              <span className="tavro-session-context-trust is-untrusted" data-testid="context-trust">
                <ShieldAlert size={12} aria-hidden /> {t('context.untrusted')}
              </span>
              <button type="button" className="tavro-session-context-link" onClick={() => store.dispatch({ type: 'project/trust-dialog', open: true })}>
                {t('context.trust')}
              </button>
            </>
          ))}
        <span className="tavro-session-context-engine" data-testid="context-engine">
          {engine === null ? t('context.engineBuiltIn') : t('context.engineNamed', { label: engine })}
        </span>
      </div>
    </div>
  );
}
