// The shortcut table: every workspace command with its key, shown as ⌘ on Apple systems and Ctrl elsewhere.
import { COMMANDS, shortcutLabel } from '../frame/commands';
import { fill, useSurfaceLocale, useSurfaceText } from '../text';
import { SettingsCardFrame } from './fields';
import { settingsTexts } from './settings.i18n';

function isApple(): boolean {
  return /Mac|iPhone|iPad/.test(globalThis.navigator?.platform ?? '');
}

export function ShortcutsTab() {
  const t = useSurfaceText(settingsTexts);
  const locale = useSurfaceLocale();
  const apple = isApple();
  return (
    <SettingsCardFrame title={t('tab.shortcuts')} hint={t('shortcuts.note')} testId="settings-shortcuts">
      <table className="tavro-settings-table">
        <thead>
          <tr>
            <th>{t('shortcuts.keys')}</th>
            <th>{t('shortcuts.command')}</th>
          </tr>
        </thead>
        <tbody>
          {COMMANDS.map((command) => (
            <tr key={command.id}>
              <td>
                <kbd>{shortcutLabel(command, apple)}</kbd>
              </td>
              <td>{fill(command.title, locale)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </SettingsCardFrame>
  );
}
