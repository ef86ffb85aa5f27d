/**
 * The wait before redial number `attempt` (0 for the first since the last hello): doubling from
 * the minimum up to the maximum, jittered down to half, and never below the minimum.
 */
export function reconnectDelay(attempt: number, minimumMs: number, maximumMs: number, random: () => number = Math.random): number {
  const ceiling = Math.min(maximumMs, minimumMs * 2 ** Math.min(attempt, 6));
  return Math.max(minimumMs, Math.floor(ceiling * (0.5 + 0.5 * random())));
}
