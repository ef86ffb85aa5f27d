// The rules that decide whether the transcript keeps following its newest output.

export const NEAR_BOTTOM_PX = 64;
export const OVERFLOW_RATIO = 0.998;

export interface ScrollSample {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export function isNearBottom(sample: ScrollSample): boolean {
  return sample.scrollHeight - sample.scrollTop - sample.clientHeight <= NEAR_BOTTOM_PX;
}

export function overflows(sample: ScrollSample): boolean {
  return sample.scrollHeight > 0 && sample.clientHeight / sample.scrollHeight < OVERFLOW_RATIO;
}

export interface FollowState {
  following: boolean;
  /** The last detach came from the user's own scrolling. */
  userDetached: boolean;
  lastTop: number;
  lastHeight: number;
}

export type ScrollVerdict = 'detach' | 'snap' | 'attach' | 'none';

/** One scroll event: `programmatic` when the view itself moved the position. */
export function onScrollEvent(state: FollowState, sample: ScrollSample, programmatic: boolean): { state: FollowState; verdict: ScrollVerdict } {
  const movedBy = sample.scrollTop - state.lastTop;
  const grew = sample.scrollHeight - state.lastHeight;
  const heightChanged = grew !== 0;
  const near = isNearBottom(sample);
  const next: FollowState = { ...state, lastTop: sample.scrollTop, lastHeight: sample.scrollHeight };
  if (overflows(sample) && state.following) {
    const userUp = !programmatic && movedBy < 0;
    const wasNear = isNearBottom({ ...sample, scrollTop: state.lastTop, scrollHeight: state.lastHeight });
    const excused = (grew > 0 && movedBy < 0 && -movedBy <= grew) || (programmatic && heightChanged) || near;
    if ((userUp && wasNear) || (!excused && (movedBy <= -8 || userUp))) {
      return { state: { ...next, following: false, userDetached: !programmatic }, verdict: 'detach' };
    }
  }
  if (state.following) {
    if (!near && grew > 0) return { state: next, verdict: 'snap' };
    return { state: next, verdict: 'none' };
  }
  if (near) {
    if (state.userDetached && (movedBy <= 0 || heightChanged)) return { state: next, verdict: 'none' };
    return { state: { ...next, following: true, userDetached: false }, verdict: 'attach' };
  }
  return { state: next, verdict: 'none' };
}
