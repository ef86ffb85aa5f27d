import { describe, expect, it } from 'vitest';
import { OutputFeed } from '../../../src/surfaces/terminal/outputFeed';

/** An emulator that parses when told to, and a page whose next task runs when told to. */
function rig(piece = 4) {
  const queue: { data: string; parsed(): void }[] = [];
  const tasks: (() => void)[] = [];
  const parsedLog: string[] = [];
  const acked: number[] = [];
  const feed = new OutputFeed(
    {
      write: (data, parsed) => queue.push({ data, parsed }),
      parsed: (data, end) => {
        parsedLog.push(data);
        if (end !== null) acked.push(end);
      },
    },
    piece,
    (run) => tasks.push(run),
  );
  const parseAll = () => {
    while (queue.length) queue.shift()!.parsed();
  };
  /** Runs the page's tasks, the emulator parsing each piece before the next task. */
  const settle = () => {
    for (let turns = 0; turns < 100 && (tasks.length || queue.length); turns += 1) {
      tasks.shift()?.();
      parseAll();
    }
  };
  return { feed, queue, tasks, parsedLog, acked, parseAll, settle };
}

describe('terminal output feed', () => {
  it('hands a shown terminal each chunk at once and acknowledges it once parsed', () => {
    const r = rig();
    r.feed.show();
    r.feed.write('hello', 5);
    r.feed.write(' world', 11);
    expect(r.queue.map((q) => q.data)).toEqual(['hello', ' world']);
    expect(r.acked).toEqual([]);
    r.parseAll();
    expect(r.acked).toEqual([5, 11]);
    expect(r.tasks).toEqual([]);
  });

  it('gives a hidden terminal one small piece per task, in order, and acknowledges every chunk without being shown', () => {
    const r = rig(4);
    r.feed.write('abcdefghij', 10);
    // Nothing is parsed in the turn the output arrives in.
    expect(r.queue).toEqual([]);
    r.tasks.shift()!();
    // More output while the first piece is being parsed adds no second piece.
    r.feed.write('kl', 12);
    while (r.tasks.length) r.tasks.shift()!();
    expect(r.queue.map((q) => q.data)).toEqual(['abcd']);
    r.settle();
    expect(r.parsedLog).toEqual(['abcd', 'efgh', 'ij', 'kl']);
    // A split chunk is acknowledged by its last piece only.
    expect(r.acked).toEqual([10, 12]);
  });

  it('shown again mid-way, hands over the rest at once behind the piece being parsed; later output follows in order', () => {
    const r = rig(4);
    r.feed.write('abcdefghij', 10);
    r.tasks.shift()!();
    expect(r.queue.map((q) => q.data)).toEqual(['abcd']);
    r.feed.show();
    r.feed.write('kl', 12);
    expect(r.queue.map((q) => q.data)).toEqual(['abcd', 'efghij', 'kl']);
    r.settle();
    expect(r.parsedLog.join('')).toBe('abcdefghijkl');
    expect(r.acked).toEqual([10, 12]);

    // Hidden again: new output waits for its own turn, behind nothing left over.
    r.feed.hide();
    r.feed.write('mn', 14);
    expect(r.queue).toEqual([]);
    r.settle();
    expect(r.parsedLog.join('')).toBe('abcdefghijklmn');
  });

  it('hands over nothing more once stopped', () => {
    const r = rig(4);
    r.feed.write('abcdefgh', 8);
    r.tasks.shift()!();
    r.feed.stop();
    r.feed.write('ij', 10);
    r.feed.show();
    r.settle();
    expect(r.parsedLog).toEqual(['abcd']);
    expect(r.acked).toEqual([]);
  });
});
