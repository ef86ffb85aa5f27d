import { Copy, Minus, Square, X } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { shellInvoke } from '../../host/shell';
import { useSurfaceText } from '../text';
import { frameTexts } from './frame.i18n';

/** Caption buttons the page draws when the window has no frame of its own. */
export function WindowCaption() {
  const t = useSurfaceText(frameTexts);
  const [maximized, setMaximized] = useState(false);
  const refresh = useCallback(() => {
    shellInvoke<boolean>('window_is_maximized').then(
      (v) => setMaximized(v === true),
      (error: unknown) => console.warn('[tavro] window maximize state unavailable', error),
    );
  }, []);
  useEffect(() => {
    refresh();
    window.addEventListener('resize', refresh);
    return () => window.removeEventListener('resize', refresh);
  }, [refresh]);
  const act = (command: string) => () => {
    shellInvoke(command).then(
      () => command === 'window_toggle_maximize' && refresh(),
      (error: unknown) => console.warn('[tavro] window state unavailable', error),
    );
  };
  return (
    <div className="windows-caption-controls" role="group" aria-label={t('chrome.controls')} data-no-window-drag>
      <button type="button" aria-label={t('chrome.minimize')} title={t('chrome.minimize')} onClick={act('window_minimize')}>
        <Minus size={14} aria-hidden />
      </button>
      <button
        type="button"
        aria-label={maximized ? t('chrome.restore') : t('chrome.maximize')}
        title={maximized ? t('chrome.restore') : t('chrome.maximize')}
        onClick={act('window_toggle_maximize')}
      >
        {maximized ? <Copy size={13} aria-hidden /> : <Square size={12} aria-hidden />}
      </button>
      <button type="button" className="is-close" aria-label={t('chrome.close')} title={t('chrome.close')} onClick={act('window_close')}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

/** A press on a title bar area (not on a control) moves the window; a double-click maximises. */
export function dragRegionHandlers(enabled: boolean) {
  if (!enabled) return {};
  const onRegion = (target: EventTarget | null) => {
    const el = target as HTMLElement | null;
    return !!el && !el.closest('[data-no-window-drag], button, input, select, textarea, a, [role="button"]');
  };
  return {
    onMouseDown: (e: React.MouseEvent) => {
      if (e.button === 0 && e.detail === 1 && onRegion(e.target)) {
        shellInvoke('window_start_dragging').catch((error: unknown) => console.warn('[tavro] window state unavailable', error));
      }
    },
    onDoubleClick: (e: React.MouseEvent) => {
      if (onRegion(e.target)) shellInvoke('window_toggle_maximize_internal').catch(() => undefined);
    },
  };
}
