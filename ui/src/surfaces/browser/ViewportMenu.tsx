// The viewport menu: the current size, the presets, the display zoom and a custom size.
import { useState, type FormEvent, type ReactNode } from 'react';
import { useSurfaceText } from '../text';
import { browserTexts } from './browser.i18n';
import type { Size } from './coordinates';
import type { HostViewport } from './sessionState';
import { checkCustomSize, preferenceForPreset, presetOf, PRESETS, type Density, type PresetId, type ViewportPreference } from './viewport';

export interface ViewportMenuProps {
  preference: ViewportPreference;
  hostViewport: HostViewport | null;
  density: Density | null;
  producer: string | null;
  encoded: Size | null;
  zoomPercent: number;
  icon: ReactNode;
  onChoose(preference: ViewportPreference): void;
}

const percent = (ratio: number) => Math.round(ratio * 100);

export function ViewportMenu(props: ViewportMenuProps) {
  const t = useSurfaceText(browserTexts);
  const [open, setOpen] = useState(false);
  const [width, setWidth] = useState(String(props.preference.width));
  const [height, setHeight] = useState(String(props.preference.height));
  const [invalid, setInvalid] = useState(false);
  const current = presetOf(props.preference);
  const responsive = current === 'responsive';
  const size = props.hostViewport ?? props.preference;
  const label = responsive ? t('viewport.size', { w: size.width, h: size.height }) : t('viewport.sizeZoom', { w: size.width, h: size.height, zoom: props.zoomPercent });
  const density = props.density;
  const lowRes = density?.low === true;
  const tooltip =
    lowRes && density && props.encoded
      ? [
          t('viewport.lowRes'),
          `${t('viewport.encoded')} ${percent(density.widthRatio)}% · ${percent(density.heightRatio)}%`,
          `${t('viewport.required')} ${density.required.width}×${density.required.height}`,
          ...(props.producer ? [`${t('viewport.producer')} ${props.producer}`] : []),
        ].join(' · ')
      : t('viewport.label');

  const choose = (id: PresetId) => {
    if (id === 'custom') return;
    setOpen(false);
    props.onChoose(preferenceForPreset(id, props.preference));
  };
  const applyCustom = (event: FormEvent) => {
    event.preventDefault();
    const checked = checkCustomSize(Number(width), Number(height));
    setInvalid(!checked);
    if (!checked) return;
    setOpen(false);
    props.onChoose(preferenceForPreset('custom', props.preference, checked));
  };

  return (
    <div className="tavro-browser-more">
      <button type="button" className="tavro-browser-viewport" aria-label={t('viewport.label')} title={tooltip} aria-expanded={open} data-testid="browser-viewport" onClick={() => setOpen(!open)}>
        {props.icon}
        <span>{label}</span>
        {lowRes && <span className="tavro-browser-dot" data-testid="browser-lowres" aria-label={t('viewport.lowRes')} />}
      </button>
      {open && (
        <div className="tavro-browser-menu" role="menu">
          {props.hostViewport?.setBy === 'agent' && <p className="tavro-browser-menu-note">{t('viewport.byAgent')}</p>}
          {PRESETS.map((preset) => (
            <button key={preset.id} type="button" role="menuitemradio" aria-checked={current === preset.id} onClick={() => (preset.id === 'custom' ? props.onChoose(preferenceForPreset('custom', props.preference)) : choose(preset.id))}>
              {current === preset.id ? '● ' : ''}
              {t(`preset.${preset.id}`)}
              {preset.size ? ` ${preset.size.width}×${preset.size.height}` : ''}
            </button>
          ))}
          {!responsive && (
            <div className="tavro-browser-menu-row">
              {(['fit', '100'] as const).map((zoom) => (
                <button key={zoom} type="button" role="menuitemradio" aria-checked={props.preference.displayZoom === zoom} onClick={() => props.onChoose({ ...props.preference, displayZoom: zoom })}>
                  {zoom === 'fit' ? t('viewport.fit') : t('viewport.actual')}
                </button>
              ))}
            </div>
          )}
          {current === 'custom' && (
            <form className="tavro-browser-menu-row" onSubmit={applyCustom}>
              <input aria-label={t('viewport.width')} inputMode="numeric" value={width} onChange={(event) => setWidth(event.target.value)} />
              <span>×</span>
              <input aria-label={t('viewport.height')} inputMode="numeric" value={height} onChange={(event) => setHeight(event.target.value)} />
              <button type="submit">{t('viewport.apply')}</button>
              {invalid && <p className="tavro-browser-error">{t('viewport.invalid')}</p>}
            </form>
          )}
        </div>
      )}
    </div>
  );
}
