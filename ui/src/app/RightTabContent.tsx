import type { HostClient } from '../host/client';
import type { TabKind } from '../surfaces/frame/layout';
import { useSurfaceText } from '../surfaces/text';
import { useAppSelector, type AppStore } from '../state/store';
import { tabTexts } from './app.i18n';
import { lazySurface } from '../surfaces/lazySurface';
import './app.css';

// Tabs that are not on the first screen load with their first showing.
const BrowserPanel = lazySurface(() => import('../surfaces/browser/BrowserPanel'), 'BrowserPanel');
const ReviewPanel = lazySurface(() => import('../surfaces/review/ReviewPanel'), 'ReviewPanel');
const TerminalPanel = lazySurface(() => import('../surfaces/terminal/TerminalPanel'), 'TerminalPanel');
const CanvasTab = lazySurface(() => import('./CanvasTab'), 'CanvasTab');
// Fetched once the page is idle, so opening the tab for the first time shows it at once.
const FileTree = lazySurface(() => import('../surfaces/files/FileTree'), 'FileTree', { warm: true });
const TasksPanel = lazySurface(() => import('../surfaces/subagents/TasksPanel'), 'TasksPanel', { warm: true });
const CandidatePlans = lazySurface(() => import('../surfaces/subagents/CandidatePlans'), 'CandidatePlans');
const DocumentPreview = lazySurface(() => import('../surfaces/documents/DocumentPreview'), 'DocumentPreview');

export interface RightTabContentProps {
  kind: TabKind;
  tabId: string;
  store: AppStore;
  client: HostClient | null;
  /** Closes this tab. */
  onClose?: () => void;
  /** Opens the project chooser. */
  onOpenWorkspace?: () => void;
  /** Opens a session in the main transcript. */
  onOpenSession?: (sessionId: string) => void;
}

/** What each right panel tab shows, from the store and the host. */
export function RightTabContent({ kind, store, client, onClose, onOpenWorkspace, onOpenSession }: RightTabContentProps) {
  switch (kind) {
    case 'tasks':
      return <TasksTab store={store} client={client} />;
    case 'files':
      return <FilesTab store={store} client={client} onOpenFolder={onOpenWorkspace} />;
    case 'review':
      return <ReviewTab store={store} client={client} onOpenSession={onOpenSession} />;
    case 'terminal':
      return <TerminalTab store={store} client={client} />;
    case 'canvas':
      return <CanvasTab />;
    case 'docPreview':
      return <DocumentPreview store={store} client={client} onBack={onClose} />;
    case 'browser':
      return <BrowserTab store={store} client={client} onClose={onClose} />;
    default:
      return <PendingFeature kind={kind} />;
  }
}

function FilesTab({ store, client, onOpenFolder }: { store: AppStore; client: HostClient | null; onOpenFolder?: () => void }) {
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  // A new project starts a new tree (nothing opened, no preview).
  return <FileTree key={projectPath ?? ''} client={client} projectPath={projectPath} onOpenFolder={onOpenFolder} />;
}

function ReviewTab({ store, client, onOpenSession }: { store: AppStore; client: HostClient | null; onOpenSession?: (sessionId: string) => void }) {
  const projectPath = useAppSelector((s) => s.projectPath, Object.is, store);
  return (
    <>
      <CandidatePlans client={client} store={store} />
      <ReviewPanel client={client} projectPath={projectPath} onOpenSession={onOpenSession} />
    </>
  );
}

function TerminalTab({ store, client }: { store: AppStore; client: HostClient | null }) {
  return <TerminalPanel store={store} client={client} />;
}

function BrowserTab({ store, client, onClose }: { store: AppStore; client: HostClient | null; onClose?: () => void }) {
  const hostReady = useAppSelector((s) => s.hostReady, Object.is, store);
  const sessionId = useAppSelector((s) => s.activeSessionId, Object.is, store);
  return <BrowserPanel client={client} hostReady={hostReady} sessionId={sessionId} {...(onClose ? { onClose } : {})} />;
}

/** A tab whose feature is not in this build says so, instead of showing made-up content. */
function PendingFeature({ kind }: { kind: TabKind }) {
  const t = useSurfaceText(tabTexts);
  return (
    <div className="tavro-tab-pending" data-testid="tab-pending" data-tab-kind={kind}>
      <p className="tavro-tab-pending-title">{t(`pending.${kind}` as keyof typeof tabTexts)}</p>
      <p className="tavro-tab-pending-body">{t('pending.body')}</p>
    </div>
  );
}

function TasksTab({ store, client }: { store: AppStore; client: HostClient | null }) {
  const t = useSurfaceText(tabTexts);
  const log = useAppSelector((s) => s.hostLog, Object.is, store);
  return (
    <div className="tavro-tasks-tab" data-testid="tasks-tab">
      <TasksPanel store={store} client={client} />
      <section className="tavro-host-log" data-testid="host-log">
        <h3>{t('tasks.hostLog')}</h3>
        {log.length === 0 && <p className="tavro-tab-pending-body">{t('tasks.hostLogEmpty')}</p>}
        {log.map((entry) => (
          <div key={entry.id} data-level={entry.level} className="tavro-host-log-entry">
            [{entry.level}] {entry.message}
          </div>
        ))}
      </section>
    </div>
  );
}
