import type { TooltipProps } from '@mantine/core';
import { deferredPopup } from './deferredPopup';

/**
 * The UI kit's tooltip for a control on the first screen: the control is drawn alone until the
 * tooltip's code is in (fetched once the page is idle after its first paint), then wrapped.
 */
export const DeferredTooltip = deferredPopup<TooltipProps>(
  () => import('./TooltipPopup').then((m) => m.TooltipPopup),
  ({ children }) => children,
);
