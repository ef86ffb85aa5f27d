import { useEffect, useMemo, useRef, useState } from 'react';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { GROUP_TITLES, paletteMatches, type CommandGroup, type PaletteEntry } from './commands';
import { frameTexts } from './frame.i18n';

export interface CommandPaletteProps {
  entries: PaletteEntry[];
  onRun(id: string): void;
  onClose(): void;
}

const GROUP_ORDER: CommandGroup[] = ['session', 'composer', 'inspector', 'workspace'];

export function CommandPalette({ entries, onRun, onClose }: CommandPaletteProps) {
  const t = useSurfaceText(frameTexts);
  const locale = useSurfaceLocale();
  const [query, setQuery] = useState('');
  const [cursor, setCursor] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const shown = useMemo(() => {
    const matching = entries.filter((e) => paletteMatches(e, query));
    return GROUP_ORDER.flatMap((g) => matching.filter((e) => e.group === g));
  }, [entries, query]);
  const active = Math.min(cursor, Math.max(0, shown.length - 1));
  useEffect(() => input.current?.focus(), []);
  const run = (id: string) => {
    onClose();
    onRun(id);
  };
  return (
    <div className="tavro-overlay-scrim" data-testid="command-palette-scrim" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="tavro-command-palette" role="dialog" aria-modal="true" data-testid="command-palette">
        <input
          ref={input}
          className="tavro-command-input"
          data-testid="command-palette-input"
          placeholder={t('palette.placeholder')}
          value={query}
          onChange={(e) => {
            setQuery(e.currentTarget.value);
            setCursor(0);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') onClose();
            else if (e.key === 'ArrowDown') setCursor(Math.min(active + 1, shown.length - 1));
            else if (e.key === 'ArrowUp') setCursor(Math.max(active - 1, 0));
            else if (e.key === 'Enter' && shown[active]) run(shown[active].id);
            else return;
            e.preventDefault();
          }}
        />
        <div className="tavro-command-list" role="listbox">
          {shown.length === 0 && <div className="tavro-command-empty">{t('palette.empty')}</div>}
          {shown.map((entry, i) => {
            const firstOfGroup = i === 0 || shown[i - 1]?.group !== entry.group;
            return (
              <div key={entry.id}>
                {firstOfGroup && <div className="tavro-command-group">{GROUP_TITLES[entry.group][locale]}</div>}
                <div
                  role="option"
                  aria-selected={i === active}
                  className={`tavro-command-item${i === active ? ' is-active' : ''}`}
                  data-command-id={entry.id}
                  onMouseEnter={() => setCursor(i)}
                  onClick={() => run(entry.id)}
                >
                  <span>{entry.title[locale]}</span>
                  {entry.shortcut && <kbd className="tavro-command-shortcut">{entry.shortcut}</kbd>}
                </div>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
