import type { TabKind } from '../surfaces/workspace/layout';
import { useSurfaceText } from '../surfaces/text';
import { useAppSelector, type AppStore } from '../state/store';
import { tabTexts } from './workspace.i18n';
import './workspace.css';

export interface RightTabContentProps {
  kind: TabKind;
  tabId: string;
  store: AppStore;
}

/** What each right panel tab shows, from the store and the host. */
export function RightTabContent({ kind, store }: RightTabContentProps) {
  switch (kind) {
    case 'tasks':
      return <TasksTab store={store} />;
    default:
      return <PendingFeature kind={kind} />;
  }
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

function TasksTab({ store }: { store: AppStore }) {
  const t = useSurfaceText(tabTexts);
  const batches = useAppSelector((s) => s.subagentBatches, Object.is, store);
  const log = useAppSelector((s) => s.hostLog, Object.is, store);
  const batchList = Object.entries(batches);
  return (
    <div className="tavro-tasks-tab" data-testid="tasks-tab">
      {batchList.length === 0 ? (
        <div className="tavro-tab-empty">
          <p className="tavro-tab-pending-title">{t('tasks.empty')}</p>
          <p className="tavro-tab-pending-body">{t('tasks.emptyHint')}</p>
        </div>
      ) : (
        <ul className="tavro-task-batches">
          {batchList.map(([id, batch]) => (
            <li key={id} data-batch-id={id}>
              <span>{typeof batch.title === 'string' && batch.title ? batch.title : id}</span>
              {typeof batch.status === 'string' && <span className="tavro-task-status">{batch.status}</span>}
            </li>
          ))}
        </ul>
      )}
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
