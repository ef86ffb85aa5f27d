import { createElement, lazy, Suspense, useEffect, useState, type ComponentProps, type ComponentType, type ReactNode } from 'react';
import { chunkLoader } from './chunkLoader';

export interface LazySurfaceOptions {
  /** Stands in until the chunk arrives; something of the surface's own size keeps the layout still. */
  fallback?: ReactNode;
  /**
   * Fetches the chunk once the page is idle after start-up, for surfaces that are likely to be
   * shown soon (a transcript once a session opens): they appear at once instead of after a fetch.
   */
  warm?: boolean;
  /**
   * For layers mounted from the start that show nothing until used (the context menu): renders
   * nothing until the chunk, fetched once the page is idle after its first paint, is in.
   */
  afterPaint?: boolean;
}

/** Runs `work` after the next paint once the page is idle (at the latest a couple of seconds later). */
export function whenIdle(work: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  const afterPaint = () => setTimeout(() => (idle ? idle(work, { timeout: 2000 }) : work()), 0);
  // Two frames: the first one waits on the page's fonts, and what it shows must be on screen first.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(afterPaint));
  else setTimeout(afterPaint, 200);
}

/**
 * A surface that is not on the first screen, loaded the first time it is shown: its code (and the
 * libraries only it uses) stays out of the start-up bytes. Until the chunk arrives the spot shows
 * the fallback (empty unless given); a chunk that fails to load throws to the nearest render
 * boundary. Once the chunk is in, later mounts render the surface directly, with no fallback frame.
 */
export function lazySurface<M, K extends keyof M>(load: () => Promise<M>, name: K, options: LazySurfaceOptions = {}): M[K] {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the caller's own type is restored below
  type Any = ComponentType<any>;
  const chunk = chunkLoader<Any>(() => load().then((module) => module[name] as Any));
  const Lazy = lazy(async () => ({ default: await chunk.fetch() }));
  if (options.warm || options.afterPaint) whenIdle(() => void chunk.fetch().catch(() => {}));
  function LazySurface(props: ComponentProps<Any>) {
    // Decided once per mount: switching from the suspending wrapper to the bare surface would remount it.
    const [ready, setReady] = useState(() => chunk.now());
    useEffect(() => {
      if (!options.afterPaint || ready) return;
      let live = true;
      whenIdle(() => void chunk.fetch().then((component) => live && setReady(() => component), () => {}));
      return () => {
        live = false;
      };
    }, [ready]);
    if (ready) return createElement(ready, props);
    if (options.afterPaint) return null;
    return (
      <Suspense fallback={options.fallback ?? null}>
        <Lazy {...props} />
      </Suspense>
    );
  }
  return LazySurface as M[K];
}
