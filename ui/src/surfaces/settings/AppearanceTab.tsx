// The appearance tab: mode, typography, fonts and how the transcript renders. These are display
// preferences kept in this page's storage and applied at once.
import type { HostClient } from '../../host/client';
import { useSurfaceText } from '../text';
import { PREFERENCE_DEFAULTS, type AppearanceMode, type ConversationWidth, type DisplayPreferences, type TextSize } from '../frame/preferences';
import { ChoiceField, SettingsCardFrame, SwitchField } from './fields';
import { FontSettings } from './FontSettings';
import { settingsTexts } from './settings.i18n';
import { ThemeLibrary } from './ThemeLibrary';

export interface AppearanceTabProps {
  client: HostClient | null;
  prefs: DisplayPreferences;
  onPreference<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]): void;
}

const SIZES: readonly TextSize[] = ['small', 'default', 'large'];

/** The preferences "Reset Appearance defaults" puts back. */
const APPEARANCE_KEYS = [
  'appearanceMode',
  'lightTheme',
  'darkTheme',
  'assistantTextSize',
  'codeTextSize',
  'codeWrap',
  'toolCallDensity',
  'workDetailsExpanded',
  'artifactCodeFirst',
  'verboseAgentChat',
  'conversationWidth',
] as const satisfies readonly (keyof DisplayPreferences)[];

export function AppearanceTab({ client, prefs, onPreference }: AppearanceTabProps) {
  const t = useSurfaceText(settingsTexts);
  const sizes = SIZES.map((value) => ({ value, label: t(`size.${value}`) }));
  return (
    <>
      <SettingsCardFrame title={t('appearance.mode')} hint={t('appearance.faces')} testId="settings-appearance">
        <ChoiceField
          label={t('appearance.mode')}
          testId="settings-appearance-mode"
          value={prefs.appearanceMode}
          options={(['system', 'light', 'dark'] as const).map((value) => ({ value, label: t(`appearance.${value}`) }))}
          onChange={(value: AppearanceMode) => onPreference('appearanceMode', value)}
        />
      </SettingsCardFrame>
      <ThemeLibrary client={client} prefs={prefs} onPreference={onPreference} />
      <SettingsCardFrame title={t('appearance.typography')}>
        <ChoiceField label={t('appearance.assistantSize')} value={prefs.assistantTextSize} options={sizes} onChange={(value) => onPreference('assistantTextSize', value)} />
        <ChoiceField label={t('appearance.codeSize')} value={prefs.codeTextSize} options={sizes} onChange={(value) => onPreference('codeTextSize', value)} />
        <SwitchField label={t('appearance.codeWrap')} checked={prefs.codeWrap} onChange={(on) => onPreference('codeWrap', on)} />
      </SettingsCardFrame>
      <FontSettings fonts={prefs.customFonts} onChange={(fonts) => onPreference('customFonts', fonts)} />
      <SettingsCardFrame title={t('appearance.interaction')}>
        <ChoiceField
          label={t('appearance.density')}
          value={prefs.toolCallDensity}
          options={(['compact', 'comfortable', 'detailed'] as const).map((value) => ({ value, label: t(`density.${value}`) }))}
          onChange={(value) => onPreference('toolCallDensity', value)}
        />
        <ChoiceField
          label={t('appearance.workDetails')}
          value={prefs.workDetailsExpanded}
          options={(['auto', 'always', 'collapsed'] as const).map((value) => ({ value, label: t(`workDetails.${value}`) }))}
          onChange={(value) => onPreference('workDetailsExpanded', value)}
        />
        <SwitchField label={t('appearance.codeFirst')} hint={t('appearance.codeFirstHint')} checked={prefs.artifactCodeFirst} onChange={(on) => onPreference('artifactCodeFirst', on)} />
        <SwitchField label={t('appearance.verbose')} hint={t('appearance.verboseHint')} checked={prefs.verboseAgentChat} onChange={(on) => onPreference('verboseAgentChat', on)} />
        <ChoiceField
          label={t('appearance.width')}
          value={prefs.conversationWidth}
          options={(['default', 'narrow', 'wide'] as const).map((value: ConversationWidth) => ({ value, label: t(`width.${value}`) }))}
          onChange={(value) => onPreference('conversationWidth', value)}
        />
      </SettingsCardFrame>
      <button
        type="button"
        className="tavro-settings-secondary"
        data-testid="settings-appearance-reset"
        onClick={() => {
          for (const key of APPEARANCE_KEYS) onPreference(key, PREFERENCE_DEFAULTS[key]);
        }}
      >
        {t('appearance.reset')}
      </button>
    </>
  );
}
