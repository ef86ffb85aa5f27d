import { createElement, useEffect, useState, type ComponentType } from 'react';
import { chunkLoader } from './chunkLoader';
import { whenIdle } from './lazySurface';

/** What a deferred popup's own component is told when it takes over from the stand-in. */
export interface PopupMountProps {
  /** The person used the stand-in's trigger: open as the popup mounts. */
  initiallyOpened?: boolean;
}

/** The stand-in gets the popup's props and a way to ask for it. */
export type StandInProps<P> = P & { onOpen(): void };

/**
 * A control on the first screen whose popup (a menu, a popover, a tooltip) is not: the popup code
 * and the UI kit's floating layer stay out of the start-up bytes. Until the chunk is in, the
 * stand-in draws the same trigger alone; the chunk is fetched once the page is idle after its first
 * paint, or at once when the stand-in asks, and the popup component then replaces the stand-in
 * (open, when that is what was asked). A failed fetch keeps the stand-in and is tried again on the
 * next mount or ask.
 */
export function deferredPopup<P extends object>(load: () => Promise<ComponentType<P & PopupMountProps>>, StandIn: ComponentType<StandInProps<P>>): ComponentType<P> {
  const chunk = chunkLoader(load);

  function DeferredPopup(props: P) {
    const [popup, setPopup] = useState(() => chunk.now());
    const [opening, setOpening] = useState(false);
    useEffect(() => {
      if (popup) return;
      let live = true;
      const take = () =>
        void chunk.fetch().then(
          (component) => live && setPopup(() => component),
          () => {},
        );
      whenIdle(take);
      if (opening) take();
      return () => {
        live = false;
      };
    }, [popup, opening]);
    if (popup) return createElement(popup, { ...props, initiallyOpened: opening });
    return createElement(StandIn, { ...props, onOpen: () => setOpening(true) });
  }
  return DeferredPopup;
}
