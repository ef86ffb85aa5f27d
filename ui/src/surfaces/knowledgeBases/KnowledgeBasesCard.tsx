// The knowledge bases the host indexes, on the Knowledge & Embeddings page: the list, a folder to
// add and a remove button per base. The host keeps the list itself, so each change is sent at once.
import { useState } from 'react';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame } from '../settings/fields';
import { HostListStatus } from '../settings/HostListStatus';
import { useHostList } from '../settings/useHostList';
import { useSurfaceText } from '../text';
import { knowledgeBasesTexts } from './knowledgeBases.i18n';
import { readBases } from './knowledgeBaseList';
import './knowledgeBases.css';

// Another client's change arrives as the whole list again.
const BASES_CHANGED = { type: 'knowledge/bases-changed', read: readBases };

export function KnowledgeBasesCard({ client, host }: SettingsCardProps) {
  const t = useSurfaceText(knowledgeBasesTexts);
  const { items: bases, busy, note, setNote, run: send } = useHostList(client, 'knowledge/bases/list', readBases, { changedPush: BASES_CHANGED });
  const [folder, setFolder] = useState('');
  const [name, setName] = useState('');
  const run = (command: { type: string } & Record<string, unknown>, done: (data: unknown) => string) => send(command, done, (error) => t('failed', { error }));

  const add = async () => {
    const path = folder.trim();
    if (!path) {
      setNote({ tone: 'error', text: t('folderRequired') });
      return;
    }
    const label = name.trim();
    const ok = await run({ type: 'knowledge/bases/add', folderPath: path, ...(label ? { name: label } : {}) }, (data) => {
      const added = readBases({ bases: [(data as { base?: unknown } | undefined)?.base] })[0];
      return t('added', { name: added?.name ?? (label || path) });
    });
    if (ok) {
      setFolder('');
      setName('');
    }
  };

  const readOnly = host.viewOnly || busy || !client;
  return (
    <SettingsCardFrame title={t('title')} hint={t('hint')} testId="knowledge-bases">
      <HostListStatus items={bases} loading={t('loading')} failed={(error) => t('loadFailed', { error })} empty={t('empty')} />
      {Array.isArray(bases) && bases.length > 0 && (
        <ul className="tavro-knowledge-bases">
          {bases.map((base) => (
            <li key={base.baseId} data-base-id={base.baseId}>
              <span className="tavro-knowledge-base-text">
                <span>{base.name}</span>
                <small>
                  {base.folderPath}
                  {base.documentCount !== null && ` · ${t('documents', { n: String(base.documentCount) })}`}
                </small>
              </span>
              <button
                type="button"
                disabled={readOnly}
                aria-label={t('removeLabel', { name: base.name })}
                onClick={() => void run({ type: 'knowledge/bases/remove', baseId: base.baseId, deleteIndex: true }, () => t('removed', { name: base.name }))}
              >
                {t('remove')}
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="tavro-knowledge-add"
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <label className="tavro-settings-field">
          {t('folder')}
          <input data-testid="knowledge-folder" value={folder} placeholder={t('folderPlaceholder')} disabled={readOnly} spellCheck={false} onChange={(e) => setFolder(e.currentTarget.value)} />
        </label>
        <label className="tavro-settings-field">
          {t('name')}
          <input data-testid="knowledge-name" value={name} disabled={readOnly} onChange={(e) => setName(e.currentTarget.value)} />
        </label>
        <button type="submit" className="tavro-settings-primary" disabled={readOnly}>
          {t('add')}
        </button>
      </form>
      {note && (
        <p className={`tavro-settings-feedback${note.tone === 'error' ? ' tavro-settings-feedback--error' : ''}`} role={note.tone === 'error' ? 'alert' : 'status'}>
          {note.text}
        </p>
      )}
    </SettingsCardFrame>
  );
}
