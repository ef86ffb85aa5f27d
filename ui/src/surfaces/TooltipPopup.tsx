import { Tooltip, type TooltipProps } from '@mantine/core';
import '../styles/mantinePopups.css';
import type { PopupMountProps } from './deferredPopup';

export function TooltipPopup({ initiallyOpened: _opened, ...props }: TooltipProps & PopupMountProps) {
  return <Tooltip {...props} />;
}
