import { translate, type Locale } from '../i18n';
import type { HostMode } from './protocol';

/** "Host: sdk (mock)" — the short status of the title bar. */
export function hostShortStatus(mode: HostMode, mock: boolean, locale: Locale): string {
  return translate(locale, 'host.short', { mode }) + (mock ? translate(locale, 'host.short.mock') : '');
}

/** The status tooltip; `transport` is the transport label when one is known. */
export function hostStatusTooltip(
  state: { mode: HostMode; mock: boolean; ready: boolean; transport?: string | null },
  locale: Locale,
): string {
  return translate(locale, 'host.tooltip', {
    mode: state.mode,
    kind: translate(locale, state.mock ? 'host.tooltip.kind.mock' : 'host.tooltip.kind.live'),
    status: translate(locale, state.ready ? 'host.tooltip.status.ready' : 'host.tooltip.status.connecting'),
    transport: state.transport ? translate(locale, 'host.tooltip.transport', { transport: state.transport }) : '',
  });
}
