// The page of the overlay window: the pet and its bubble on a transparent root. It asks the main
// window for the pet state until the first one arrives, sizes its window to the content, drags the
// window with the shell, saves where it was left and hides itself when the flag says so.
import { useCallback, useEffect, useRef, useState, type PointerEvent } from 'react';
import { localFileUrl, shellEmit, shellInvoke, shellListen, type Unlisten } from '../../host/shell';
import { readStoredLocale, LOCALE_STORAGE_KEY } from '../../i18n/locale';
import { fill, type SurfaceLocale } from '../text';
import { deriveBubble } from './bubble';
import { PetBubble } from './PetBubble';
import { PET_REQUEST_EVENT, PET_STATE_EVENT } from './petPublisher';
import { pageStorage, readVisible, savePosition, toLogical, VISIBLE_KEY } from './petStorage';
import { petTexts } from './pet.i18n';
import { PetSprite } from './PetSprite';
import { keepSpriteInPlace, petPlace, type Point, type Size } from './overlayPlace';
import { BUBBLE_WIDTH, overlaySize, PAD_Y } from './sprite';
import { setPetOverlayVisible } from './petVisibility';
import './pet.css';

interface PetRecord {
  petId?: string;
  spritesheetAbsolutePath?: string;
  state?: string;
  fps?: number;
  cellWidth?: number;
  cellHeight?: number;
  cols?: number;
  rows?: number;
  stateRows?: Record<string, unknown>;
}

const DRAG_THRESHOLD = 4;

function spriteUrl(path: string | undefined): string | null {
  if (!path) return null;
  try {
    return localFileUrl(path);
  } catch {
    return null;
  }
}

function positive(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;
}

/** The window's outer position and scale, asked of the shell when the caller has no position yet. */
async function windowPosition(physical?: Point): Promise<Point> {
  const [position, scale] = await Promise.all([physical ? Promise.resolve(physical) : shellInvoke<Point>('window_outer_position'), shellInvoke<number>('window_scale_factor')]);
  return toLogical(position, scale);
}

export function PetOverlayView() {
  const [pet, setPet] = useState<PetRecord | null>(null);
  const [locale, setLocale] = useState<SurfaceLocale>(() => readStoredLocale(pageStorage()));
  const [hovered, setHovered] = useState(false);
  const [action, setAction] = useState<'waving' | 'jumping' | null>(null);
  const [pageVisible, setPageVisible] = useState(() => document.visibilityState !== 'hidden');
  const [display, setDisplay] = useState({ width: 0, height: 0 });
  const lastSize = useRef<Size | null>(null);
  const aloneSize = useRef<Size | null>(null);
  const press = useRef<{ x: number; y: number; dragging: boolean } | null>(null);

  // The pet state from the main window; until the first one comes, ask again every 250 ms.
  useEffect(() => {
    let unlisten: Unlisten | null = null;
    let received = false;
    let stopped = false;
    void shellListen(PET_STATE_EVENT, (payload) => {
      const next = (payload as { pet?: unknown } | null)?.pet;
      if (typeof next !== 'object' || next === null) return;
      received = true;
      setPet(next as PetRecord);
    }).then(
      (stop) => (stopped ? stop() : (unlisten = stop)),
      () => undefined,
    );
    const ask = () => {
      if (!received) void shellEmit(PET_REQUEST_EVENT).catch(() => undefined);
    };
    ask();
    const timer = setInterval(() => (received ? clearInterval(timer) : ask()), 250);
    return () => {
      stopped = true;
      clearInterval(timer);
      unlisten?.();
    };
  }, []);

  // The visibility flag and the locale, from this window's start, the other window's changes and a slow poll.
  useEffect(() => {
    const hideIfOff = () => {
      if (!readVisible()) void shellInvoke('pet_overlay_hide').catch(() => console.error('Failed to hide pet overlay'));
    };
    const readLocale = () => setLocale(readStoredLocale(pageStorage()));
    hideIfOff();
    const onStorage = (event: StorageEvent) => {
      if (event.key === VISIBLE_KEY || event.key === null) hideIfOff();
      if (event.key === LOCALE_STORAGE_KEY || event.key === null) readLocale();
    };
    const onVisibility = () => setPageVisible(document.visibilityState !== 'hidden');
    window.addEventListener('storage', onStorage);
    document.addEventListener('visibilitychange', onVisibility);
    const poll = setInterval(readLocale, 5000);
    return () => {
      window.removeEventListener('storage', onStorage);
      document.removeEventListener('visibilitychange', onVisibility);
      clearInterval(poll);
    };
  }, []);

  // Every move of the window saves the pet's place (in logical pixels), not the window's: a window
  // grown for a bubble stands higher and further left than the pet's place.
  const savePlace = useCallback(async (physical?: Point) => {
    try {
      savePosition(petPlace(await windowPosition(physical), lastSize.current, aloneSize.current));
    } catch {
      // Window queries that fail are ignored; the last saved place stays.
    }
  }, []);
  useEffect(() => {
    let unlisten: Unlisten | null = null;
    let stopped = false;
    void shellListen('window-moved', (payload) => {
      const p = payload as { x?: unknown; y?: unknown } | null;
      if (typeof p?.x === 'number' && typeof p.y === 'number') void savePlace({ x: p.x, y: p.y });
    }).then(
      (stop) => (stopped ? stop() : (unlisten = stop)),
      () => undefined,
    );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [savePlace]);

  const bubble = deriveBubble(pet, locale);
  const state = action ?? pet?.state ?? 'idle';
  const idle = (pet?.state ?? 'idle') === 'idle' && !bubble;

  // An idle pet nobody disturbs waves or jumps after 4 s.
  useEffect(() => {
    if (!pet || !idle || hovered || action || !pageVisible) return;
    const timer = setTimeout(() => setAction(Math.random() < 0.5 ? 'waving' : 'jumping'), 4000);
    return () => clearTimeout(timer);
  }, [pet, idle, hovered, action, pageVisible]);
  useEffect(() => {
    if (!action) return;
    const timer = setTimeout(() => setAction(null), 1200);
    return () => clearTimeout(timer);
  }, [action]);

  // The window is as big as the pet and its bubble; a change of size keeps the pet where it stands on
  // the screen. A new window stands at the pet's place, as if it had the size of the pet alone, so a
  // bubble already there at the first sizing moves it like a bubble appearing later.
  useEffect(() => {
    if (display.width === 0) return;
    const alone = overlaySize(display, false);
    const size = overlaySize(display, bubble !== null);
    const before = lastSize.current ?? alone;
    aloneSize.current = alone;
    if (lastSize.current && before.width === size.width && before.height === size.height) return;
    lastSize.current = size;
    void (async () => {
      try {
        if (before.width !== size.width || before.height !== size.height) {
          const moved = keepSpriteInPlace(await windowPosition(), before, size);
          await shellInvoke('window_set_size', { width: size.width, height: size.height });
          await shellInvoke('window_set_position', { x: moved.x, y: moved.y });
        } else {
          await shellInvoke('window_set_size', { width: size.width, height: size.height });
        }
      } catch {
        // Size and position calls that fail are ignored.
      }
    })();
  }, [display, bubble !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const onSize = useCallback((size: { width: number; height: number }) => setDisplay((d) => (d.width === size.width && d.height === size.height ? d : size)), []);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || (event.target as Element).closest('[data-pet-overlay-control]')) return;
    press.current = { x: event.screenX, y: event.screenY, dragging: false };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const p = press.current;
    if (!p || p.dragging) return;
    if (Math.hypot(event.screenX - p.x, event.screenY - p.y) >= DRAG_THRESHOLD) {
      p.dragging = true;
      void shellInvoke('window_start_dragging').catch(() => undefined);
    }
  };
  const onPointerUp = () => {
    const p = press.current;
    press.current = null;
    if (p && !p.dragging) void shellInvoke('show_main_window').catch(() => undefined);
  };

  const hide = async () => {
    await savePlace();
    try {
      await setPetOverlayVisible(false);
    } catch {
      console.error('Failed to hide pet overlay');
    }
  };

  const sheet = {
    cellWidth: positive(pet?.cellWidth, 48),
    cellHeight: positive(pet?.cellHeight, 52),
    cols: positive(pet?.cols, 1),
    rows: positive(pet?.rows, 1),
  };
  const animate = pageVisible && (hovered || action !== null || bubble !== null || !idle);

  return (
    <div
      data-testid="pet-overlay-root"
      className="tavro-pet-overlay-root"
      data-state={pet?.state ?? ''}
      style={{ ['--pet-display-w' as string]: `${display.width}px`, ['--pet-display-h' as string]: `${display.height}px`, ['--pet-bubble-max-w' as string]: `${BUBBLE_WIDTH}px`, ['--pet-overlay-pad-y' as string]: `${PAD_Y}px` }}
    >
      {bubble && <PetBubble bubble={bubble} />}
      {pet && (
        <div
          className="tavro-pet"
          data-testid="pet"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerEnter={() => {
            setHovered(true);
            if (idle && !action) setAction('waving');
          }}
          onPointerLeave={() => setHovered(false)}
        >
          <PetSprite url={spriteUrl(pet.spritesheetAbsolutePath)} sheet={sheet} state={state} fps={positive(pet.fps, 6)} stateRows={pet.stateRows} animate={animate} onSize={onSize} />
          <button type="button" className="tavro-pet-hide" data-pet-overlay-control="hide" aria-label={fill(petTexts['overlay.hide'], locale)} title={fill(petTexts['overlay.hide'], locale)} onClick={() => void hide()}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}
