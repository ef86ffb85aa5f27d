// What the plan gate and tray are given by the conversation around them. Apart from the plan
// commands so the conversation column provides it without bringing them into the start-up.
import { createContext } from 'react';
import type { HostClientPort } from '../../state/hostPort';
import type { StateRuntime } from '../../state/runtime';

export interface PlanSurface {
  runtime: StateRuntime;
  client: HostClientPort | null;
  /** A plain conversation session shows neither gate nor tray. */
  conversation: boolean;
}

export const PlanSurfaceContext = createContext<PlanSurface | null>(null);
