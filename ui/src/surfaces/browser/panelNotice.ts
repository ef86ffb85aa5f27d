// The panel's one notice line: a failed command says so, and the same failure again counts up
// instead of stacking, until the user dismisses it.

export interface PanelNotice {
  message: string;
  count: number;
}

export function postNotice(current: PanelNotice | null, message: string): PanelNotice {
  return current && current.message === message ? { message, count: current.count + 1 } : { message, count: 1 };
}
