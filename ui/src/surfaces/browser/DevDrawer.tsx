// The developer drawer: what the mirror is made of, then the page's console and network lines.
import { useSurfaceText } from '../text';
import { browserTexts, type BrowserTextKey } from './browser.i18n';
import type { Size } from './coordinates';
import type { ShownFrame } from './framePipeline';
import type { BrowserSessionState } from './sessionState';
import type { Density } from './viewport';

export interface DevDrawerProps {
  session: BrowserSessionState;
  frame: ShownFrame | null;
  displayed: Size;
  density: Density | null;
}

const percent = (ratio: number) => Math.round(ratio * 100);

export function DevDrawer({ session, frame, displayed, density }: DevDrawerProps) {
  const t = useSurfaceText(browserTexts);
  const rows: [BrowserTextKey, string][] = [];
  if (frame) {
    rows.push(['dev.cssViewport', `${frame.viewportWidth}x${frame.viewportHeight}`]);
    rows.push(['dev.encoded', `${frame.encodedWidth}x${frame.encodedHeight}`]);
    if (frame.sourceDpr !== null) rows.push(['dev.sourceDpr', String(frame.sourceDpr)]);
    rows.push(['dev.display', `${Math.round(displayed.width)}x${Math.round(displayed.height)}`]);
    if (density) rows.push(['dev.density', `${percent(density.widthRatio)}% / ${percent(density.heightRatio)}%`]);
    if (frame.quality !== null) rows.push(['dev.quality', String(frame.quality)]);
    if (frame.producer) rows.push(['dev.producer', frame.producer]);
  }
  return (
    <section className="tavro-browser-drawer" data-testid="browser-drawer">
      {rows.length > 0 && (
        <dl className="tavro-browser-facts">
          {rows.map(([key, value]) => (
            <div key={key}>
              <dt>{t(key)}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      <h4>{t('dev.console')}</h4>
      {session.consoleLines.length === 0 && <p className="tavro-browser-waiting">{t('dev.empty')}</p>}
      <ol className="tavro-browser-lines" data-testid="browser-console">
        {session.consoleLines.map((line, index) => (
          <li key={`${line.ts}-${index}`} data-level={line.level}>
            {line.text}
          </li>
        ))}
      </ol>
      <h4>{t('dev.network')}</h4>
      {session.networkLines.length === 0 && <p className="tavro-browser-waiting">{t('dev.empty')}</p>}
      <ol className="tavro-browser-lines" data-testid="browser-network">
        {session.networkLines.map((line, index) => (
          <li key={`${line.ts}-${index}`}>
            {line.method} {line.status ?? '—'} {line.url} ({line.duration ?? '—'}ms)
          </li>
        ))}
      </ol>
    </section>
  );
}
