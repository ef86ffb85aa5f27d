import { ArrowLeft } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { useSurfaceText, type SurfaceLocale } from '../text';
import { FontSettings } from './FontSettings';
import type { AppearanceMode, ConversationWidth, DisplayPreferences, ToolCallDensity } from './preferences';
import { frameTexts } from './frame.i18n';

export interface SettingsOverlayProps {
  prefs: DisplayPreferences;
  locale: SurfaceLocale;
  onLocaleChange(locale: SurfaceLocale): void;
  onChange<K extends keyof DisplayPreferences>(key: K, value: DisplayPreferences[K]): void;
  onBack(): void;
  /** The section to bring into view when the page opens (its `data-settings-section`), null for the top. */
  section?: string | null;
  /** Sections the page adds below the display preferences. */
  extraSections?: ReactNode;
}

/** The settings page over the workspace: here the display preferences this page keeps itself. */
export function SettingsOverlay({ prefs, locale, onLocaleChange, onChange, onBack, section = null, extraSections }: SettingsOverlayProps) {
  const t = useSurfaceText(frameTexts);
  const page = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!section) return;
    const target = page.current?.querySelector<HTMLElement>(`[data-settings-section="${CSS.escape(section)}"]`);
    target?.scrollIntoView({ block: 'start' });
    target?.focus({ preventScroll: true });
  }, [section]);
  return (
    <div ref={page} className="tavro-settings-overlay" data-testid="settings-overlay" role="dialog" aria-modal="true">
      <button type="button" className="tavro-settings-back" onClick={onBack}>
        <ArrowLeft size={14} aria-hidden /> {t('settings.back')}
      </button>
      <h2>{t('settings.title')}</h2>
      <label>
        {t('settings.appearance')}
        <select value={prefs.appearanceMode} onChange={(e) => onChange('appearanceMode', e.currentTarget.value as AppearanceMode)}>
          <option value="system">{t('settings.appearance.system')}</option>
          <option value="light">{t('settings.appearance.light')}</option>
          <option value="dark">{t('settings.appearance.dark')}</option>
        </select>
      </label>
      <label>
        {t('settings.density')}
        <select value={prefs.toolCallDensity} onChange={(e) => onChange('toolCallDensity', e.currentTarget.value as ToolCallDensity)}>
          <option value="compact">compact</option>
          <option value="comfortable">comfortable</option>
          <option value="detailed">detailed</option>
        </select>
      </label>
      <label>
        {t('settings.width')}
        <select value={prefs.conversationWidth} onChange={(e) => onChange('conversationWidth', e.currentTarget.value as ConversationWidth)}>
          <option value="narrow">640px</option>
          <option value="default">720px</option>
          <option value="wide">840px</option>
        </select>
      </label>
      <label>
        {t('settings.language')}
        <select data-testid="settings-locale" value={locale} onChange={(e) => onLocaleChange(e.currentTarget.value === 'en' ? 'en' : 'zh-CN')}>
          <option value="zh-CN">简体中文</option>
          <option value="en">English</option>
        </select>
      </label>
      <FontSettings fonts={prefs.customFonts} onChange={(fonts) => onChange('customFonts', fonts)} />
      {extraSections}
    </div>
  );
}
