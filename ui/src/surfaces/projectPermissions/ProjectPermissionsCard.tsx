// Remembered project permissions on the security page: for every project the host knows, the
// actions a person allowed for good, each with a button that takes the permission back.
import { useCallback, useEffect, useState } from 'react';
import type { HostClient } from '../../host/client';
import { failureText } from '../../host/failureText';
import type { HostResponse } from '../../host/protocol';
import type { SettingsCardProps } from '../settings/cards';
import { SettingsCardFrame } from '../settings/fields';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { projectPermissionsTexts } from './projectPermissions.i18n';
import { readPermissions, readProjects, type RememberedPermission } from './remembered';
import './projectPermissions.css';

interface ProjectEntry {
  path: string;
  name: string;
  permissions: RememberedPermission[] | { error: string };
}

type Note = { tone: 'info' | 'error'; text: string } | null;

function describe(response: HostResponse, locale: ReturnType<typeof useSurfaceLocale>): string {
  return failureText(response, locale) ?? response.error ?? response.command;
}

async function loadAll(client: HostClient, locale: ReturnType<typeof useSurfaceLocale>): Promise<ProjectEntry[] | { error: string }> {
  const listed = await client.request({ type: 'project/list' });
  if (!listed.success) return { error: describe(listed, locale) };
  const projects = readProjects(listed.data);
  return Promise.all(
    projects.map(async (project) => {
      const response = await client.request({ type: 'project/permissions-list', path: project.path });
      return { ...project, permissions: response.success ? readPermissions(response.data) : { error: describe(response, locale) } };
    }),
  );
}

export function ProjectPermissionsCard({ client }: SettingsCardProps) {
  const t = useSurfaceText(projectPermissionsTexts);
  const locale = useSurfaceLocale();
  const [entries, setEntries] = useState<ProjectEntry[] | { error: string } | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [note, setNote] = useState<Note>(null);

  const reload = useCallback(async () => {
    if (!client) return;
    setEntries(await loadAll(client, locale));
  }, [client, locale]);

  useEffect(() => {
    let live = true;
    if (client) void loadAll(client, locale).then((next) => live && setEntries(next));
    return () => {
      live = false;
    };
  }, [client, locale]);

  const revoke = async (project: ProjectEntry, permission: RememberedPermission) => {
    if (!client || busy) return;
    setBusy(`${project.path}\n${permission.key}`);
    setNote(null);
    const response = await client.request({ type: 'project/permissions-revoke', path: project.path, key: permission.key });
    setBusy(null);
    if (!response.success) {
      setNote({ tone: 'error', text: t('revokeFailed', { error: describe(response, locale) }) });
      return;
    }
    setNote({ tone: 'info', text: t('revoked', { action: permission.action }) });
    // The reply carries what is left; without it, the list is read again.
    const left = (response.data as { permissions?: unknown } | undefined)?.permissions;
    if (Array.isArray(left) && Array.isArray(entries)) {
      setEntries(entries.map((entry) => (entry.path === project.path ? { ...entry, permissions: readPermissions(response.data) } : entry)));
    } else {
      await reload();
    }
  };

  const time = (iso: string) => {
    const at = new Date(iso);
    return Number.isNaN(at.getTime()) ? iso : at.toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
  };

  return (
    <SettingsCardFrame title={t('title')} hint={t('hint')} testId="project-permissions">
      {note && (
        <p className={`tavro-settings-feedback${note.tone === 'error' ? ' tavro-settings-feedback--error' : ''}`} role={note.tone === 'error' ? 'alert' : 'status'}>
          {note.text}
        </p>
      )}
      {entries === null && <p className="tavro-settings-hint">{t('loading')}</p>}
      {entries !== null && !Array.isArray(entries) && (
        <p className="tavro-settings-field-error" role="alert">
          {t('failed', { error: entries.error })}
        </p>
      )}
      {Array.isArray(entries) && entries.length === 0 && <p className="tavro-settings-hint">{t('noProjects')}</p>}
      {Array.isArray(entries) &&
        entries.map((project) => (
          <section key={project.path} className="tavro-project-permissions" data-project-path={project.path}>
            <h4 title={project.path}>{project.name}</h4>
            {!Array.isArray(project.permissions) ? (
              <p className="tavro-settings-field-error">{t('failed', { error: project.permissions.error })}</p>
            ) : project.permissions.length === 0 ? (
              <p className="tavro-settings-hint">{t('none')}</p>
            ) : (
              <ul>
                {project.permissions.map((permission) => (
                  <li key={permission.key} data-permission-key={permission.key}>
                    <span className="tavro-project-permission-text">
                      <span>{permission.action}</span>
                      {permission.grantedAt && <small>{t('grantedAt', { time: time(permission.grantedAt) })}</small>}
                    </span>
                    <button
                      type="button"
                      disabled={busy !== null}
                      aria-label={t('revokeLabel', { action: permission.action, project: project.name })}
                      onClick={() => void revoke(project, permission)}
                    >
                      {t('revoke')}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>
        ))}
    </SettingsCardFrame>
  );
}
