import { Menu } from '@mantine/core';
import '../../../styles/mantinePopups.css';
import { useState } from 'react';
import { failureText } from '../../../host/failureText';
import type { PopupMountProps } from '../../deferredPopup';
import { useSurfaceLocale, useSurfaceText } from '../../text';
import { plusButton, type PlusMenuProps } from './PlusMenu';
import { useHostData } from './useHostData';
import { popupTexts } from './popups.i18n';

interface Named {
  id: string;
  name: string;
  enabled: boolean;
}

function listOf(data: unknown, key: string): Record<string, unknown>[] {
  const value = data && typeof data === 'object' ? (data as Record<string, unknown>)[key] : undefined;
  return Array.isArray(value) ? value.filter((item): item is Record<string, unknown> => Boolean(item) && typeof item === 'object') : [];
}

const readExtensions = (data: unknown): Named[] =>
  listOf(data, 'extensions')
    .filter((ext) => typeof ext.id === 'string')
    .map((ext) => ({ id: String(ext.id), name: typeof ext.name === 'string' ? ext.name : String(ext.id), enabled: ext.enabled !== false }));

const readBases = (data: unknown): Named[] =>
  listOf(data, 'bases')
    .map((base) => ({ id: String(base.baseId ?? base.id ?? ''), name: String(base.name ?? base.baseId ?? base.id ?? ''), enabled: true }))
    .filter((base) => base.id !== '');

/** The state of the session's switches the menu changes: mounted bases and switched-off servers. */
interface SessionSwitches {
  sessionId: string;
  baseIds: string[];
  disabledServers: string[];
}

export function PlusMenuPopup(props: PlusMenuProps & PopupMountProps) {
  const { t, client, sessionId } = props;
  const tp = useSurfaceText(popupTexts);
  const locale = useSurfaceLocale();
  const [opened, setOpened] = useState(props.initiallyOpened ?? false);
  const [openCount, setOpenCount] = useState(props.initiallyOpened ? 1 : 0);
  const [switches, setSwitches] = useState<SessionSwitches | null>(null);
  const extensions = useHostData(client, opened ? { type: 'extensions/list' } : null, readExtensions, openCount);
  const bases = useHostData(client, opened ? { type: 'knowledge/bases/list' } : null, readBases, openCount);
  const current: SessionSwitches = switches && switches.sessionId === sessionId ? switches : { sessionId: sessionId ?? '', baseIds: [], disabledServers: [] };

  const apply = async (next: SessionSwitches, command: { type: string; [field: string]: unknown }) => {
    if (!client || !sessionId) return;
    const previous = current;
    setSwitches(next);
    const response = await client.request(command);
    if (!response.success) {
      setSwitches(previous);
      props.notify?.(tp('plus.toggleFailed', { error: failureText(response, locale) ?? response.error ?? '' }));
    }
  };

  const toggleServer = (serverId: string) => {
    const disabled = current.disabledServers.includes(serverId) ? current.disabledServers.filter((id) => id !== serverId) : [...current.disabledServers, serverId];
    void apply({ ...current, disabledServers: disabled }, { type: 'session/set-mcp-servers', sessionId, disabledServerIds: disabled });
  };
  const toggleBase = (baseId: string) => {
    const mounted = current.baseIds.includes(baseId) ? current.baseIds.filter((id) => id !== baseId) : [...current.baseIds, baseId];
    void apply({ ...current, baseIds: mounted }, { type: 'session/set-knowledge-bases', sessionId, baseIds: mounted });
  };
  const manage = (page: string) => props.onOpenSurface?.('settings', page);

  return (
    <Menu
      opened={opened}
      onChange={(next) => {
        setOpened(next);
        if (next) setOpenCount((n) => n + 1);
      }}
      position="top-start"
      withinPortal
      shadow="md"
      width={280}
    >
      <Menu.Target>{plusButton(props)}</Menu.Target>
      <Menu.Dropdown data-testid="composer-plus-menu" className="tavro-toolbar-menu">
        <Menu.Item data-testid="plus-attach-image" onClick={() => props.onAttach('image')}>
          {t('attachImage')}
        </Menu.Item>
        <Menu.Item data-testid="plus-attach-file" onClick={() => props.onAttach('file')}>
          {t('attachFile')}
        </Menu.Item>

        <Menu.Divider />
        <Menu.Label>{tp('plus.skills')}</Menu.Label>
        {props.skills.length === 0 && <Menu.Item disabled>{tp('plus.empty')}</Menu.Item>}
        {props.skills.map((skill) => (
          <Menu.Item key={skill.id} data-testid="plus-skill" data-skill-id={skill.id} disabled={!skill.enabled} title={skill.enabled ? undefined : tp('plus.skillDisabled')} onClick={() => props.onSkill(skill)}>
            {skill.name}
            {!skill.enabled && <div className="tavro-toolbar-option-description">{tp('plus.skillDisabled')}</div>}
          </Menu.Item>
        ))}
        <Menu.Item data-testid="plus-manage-skills" onClick={() => manage('skills')}>
          {tp('plus.manageSkills')}
        </Menu.Item>

        <Menu.Divider />
        <Menu.Label>{tp('plus.mcp')}</Menu.Label>
        {props.mcpServers.length === 0 && <Menu.Item disabled>{tp('plus.empty')}</Menu.Item>}
        {props.mcpServers.map((serverId) => {
          const on = !current.disabledServers.includes(serverId);
          return (
            <Menu.Item key={serverId} data-testid="plus-mcp" data-server-id={serverId} aria-checked={on} role="menuitemcheckbox" closeMenuOnClick={false} disabled={!sessionId} onClick={() => toggleServer(serverId)}>
              {on ? '☑' : '☐'} {serverId}
            </Menu.Item>
          );
        })}
        <Menu.Item data-testid="plus-manage-connectors" onClick={() => manage('mcp')}>
          {tp('plus.manageConnectors')}
        </Menu.Item>

        <Menu.Divider />
        <Menu.Label>{tp('plus.knowledge')}</Menu.Label>
        {bases.status === 'failed' && <Menu.Item disabled>{bases.error}</Menu.Item>}
        {bases.status === 'ready' && bases.value.length === 0 && <Menu.Item disabled>{tp('plus.empty')}</Menu.Item>}
        {bases.status === 'ready' &&
          bases.value.map((base) => {
            const on = current.baseIds.includes(base.id);
            return (
              <Menu.Item key={base.id} data-testid="plus-knowledge" data-base-id={base.id} aria-checked={on} role="menuitemcheckbox" closeMenuOnClick={false} disabled={!sessionId} onClick={() => toggleBase(base.id)}>
                {on ? '☑' : '☐'} {base.name}
              </Menu.Item>
            );
          })}

        <Menu.Divider />
        <Menu.Label>{tp('plus.extensions')}</Menu.Label>
        {extensions.status === 'failed' && <Menu.Item disabled>{extensions.error}</Menu.Item>}
        {extensions.status === 'ready' && extensions.value.length === 0 && <Menu.Item disabled>{tp('plus.empty')}</Menu.Item>}
        {extensions.status === 'ready' &&
          extensions.value.map((ext) => (
            <Menu.Item key={ext.id} data-testid="plus-extension" data-extension-id={ext.id} onClick={() => manage('extensions')}>
              {ext.enabled ? '●' : '○'} {ext.name}
            </Menu.Item>
          ))}
        <Menu.Item data-testid="plus-manage-extensions" onClick={() => manage('extensions')}>
          {tp('plus.manageExtensions')}
        </Menu.Item>
        <Menu.Item data-testid="plus-marketplace" onClick={() => manage('marketplace')}>
          {tp('plus.marketplace')}
        </Menu.Item>
        <Menu.Item data-testid="plus-manage-rules" onClick={() => manage('rules')}>
          {tp('plus.manageRules')}
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
