import { lazy, Suspense, type ComponentProps, type ComponentType } from 'react';

/**
 * A surface that is not on the first screen, loaded the first time it is shown: its code (and the
 * libraries only it uses) stays out of the start-up bytes. Until the chunk arrives the spot stays
 * empty; a chunk that fails to load throws to the nearest render boundary.
 */
export function lazySurface<M, K extends keyof M>(load: () => Promise<M>, name: K): M[K] {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the caller's own type is restored below
  type Any = ComponentType<any>;
  const Lazy = lazy(async () => ({ default: (await load())[name] as Any }));
  function LazySurface(props: ComponentProps<Any>) {
    return (
      <Suspense fallback={null}>
        <Lazy {...props} />
      </Suspense>
    );
  }
  return LazySurface as M[K];
}
