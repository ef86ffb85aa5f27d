import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyLoadQueue, finishLoad, LoadQueue, removeFromQueue, requestLoad, type LoadQueueState } from '../../../src/surfaces/artifacts/loadQueue';

type Step = ['request', string, number] | ['finish', string] | ['remove', string];

function run(steps: Step[]): (string | null)[] {
  let state: LoadQueueState = emptyLoadQueue;
  return steps.map((step) => {
    if (step[0] === 'request') state = requestLoad(state, step[1], step[2]);
    else if (step[0] === 'finish') state = finishLoad(state, step[1]);
    else state = removeFromQueue(state, step[1]);
    return state.loading;
  });
}

describe('artifact load queue', () => {
  // Each row: the steps and which frame is loading after each of them.
  const cases: [string, Step[], (string | null)[]][] = [
    ['one at a time, the next starts when the loading one settles', [['request', 'a', 100], ['request', 'b', 100], ['request', 'c', 100], ['finish', 'a'], ['finish', 'b'], ['finish', 'c']], ['a', 'a', 'a', 'b', 'c', null]],
    ['higher priority first, then in the order asked', [['request', 'a', 100], ['request', 'b', 100], ['request', 'c', 1000], ['request', 'd', 500], ['finish', 'a'], ['finish', 'c'], ['finish', 'd']], ['a', 'a', 'a', 'a', 'c', 'd', 'b']],
    ['a raised priority moves a waiting frame ahead without a second entry', [['request', 'a', 100], ['request', 'b', 100], ['request', 'c', 100], ['request', 'c', 500], ['finish', 'a'], ['finish', 'c'], ['finish', 'b']], ['a', 'a', 'a', 'a', 'c', 'b', null]],
    ['a late report from a frame that is not loading changes nothing', [['request', 'a', 100], ['request', 'b', 100], ['finish', 'b'], ['finish', 'a']], ['a', 'a', 'a', 'b']],
    ['a frame that goes away while loading passes its turn on', [['request', 'a', 100], ['request', 'b', 100], ['remove', 'a']], ['a', 'a', 'b']],
    ['a waiting frame that goes away never loads', [['request', 'a', 100], ['request', 'b', 100], ['request', 'c', 100], ['remove', 'b'], ['finish', 'a'], ['finish', 'c']], ['a', 'a', 'a', 'a', 'c', null]],
    ['asking again while loading keeps the turn', [['request', 'a', 100], ['request', 'b', 100], ['request', 'a', 1000], ['finish', 'a']], ['a', 'a', 'a', 'b']],
  ];
  it.each(cases)('%s', (_name, steps, loading) => {
    expect(run(steps)).toEqual(loading);
  });

  afterEach(() => vi.useRealTimers());

  it('a frame whose document never settles loses its turn after the guard delay', () => {
    vi.useFakeTimers();
    const queue = new LoadQueue(1000);
    const turns: (string | null)[] = [];
    queue.subscribe(() => turns.push(queue.loading));
    queue.request('stuck', 100);
    queue.request('next', 100);
    vi.advanceTimersByTime(999);
    expect(queue.loading).toBe('stuck');
    vi.advanceTimersByTime(1);
    expect(queue.loading).toBe('next');
    // The guard restarts for each turn; a settled turn's guard never fires on its successor.
    queue.finish('next');
    queue.request('last', 100);
    vi.advanceTimersByTime(999);
    expect(turns).toEqual(['stuck', 'next', null, 'last']);
  });
});
