import './hostStatus.css';
import type { Ref } from 'react';

interface Props {
  ready: boolean;
  transport: string;
  label: string;
  ref?: Ref<HTMLDivElement>;
}

/**
 * The host status pill of the title bar, drawn like the UI kit's light badge (green once the host
 * is ready) without bringing the kit's component layer into the start-up. The tooltip around it
 * adds its handlers through the props.
 */
export function HostStatusBadge({ ready, transport, label, ref, ...rest }: Props) {
  return (
    <div {...rest} ref={ref} className="tavro-host-status" data-testid="host-status" data-ready={ready ? 'true' : 'false'} data-transport={transport}>
      <span>{label}</span>
    </div>
  );
}
