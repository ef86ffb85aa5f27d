import { describe, expect, it } from 'vitest';
import { enclosingFolds, type OpenFold } from '../../../src/surfaces/conversation/FoldRail';

const fold = (id: string, headerTop: number, endTop: number, level: OpenFold['level'] = 'turn'): OpenFold => ({ id, level, title: id, meta: '', headerTop, endTop });

describe('enclosing folds of the fold rail', () => {
  it.each([
    ['header above the top, end well below', [fold('a', -200, 400)], ['a']],
    ['header still on screen', [fold('a', 10, 400)], []],
    ['end within 45 px of the line', [fold('a', -200, 44)], []],
    ['end just past 45 px', [fold('a', -200, 46)], ['a']],
    // The second fold's line is 30 px lower because the first took a rail row.
    ['a taken row lowers the line for the next fold', [fold('a', -300, 900), fold('b', 20, 600, 'segment')], ['a', 'b']],
    ['a fold already closed above is not enclosing', [fold('a', -900, -300), fold('b', -100, 500)], ['b']],
    ['only the innermost three', [fold('a', -400, 900), fold('b', -300, 900), fold('c', -200, 900), fold('d', -100, 900)], ['b', 'c', 'd']],
  ])('%s', (_name, folds, expected) => {
    expect(enclosingFolds(folds, 0).map((f) => f.id)).toEqual(expected);
  });
});
