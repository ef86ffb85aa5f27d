// How a terminal's output reaches its emulator. A shown terminal hands each chunk over at once. A
// hidden one keeps its output and hands it over a piece at a time, each piece a task of its own:
// the emulator parses what it holds in slices of up to 12 ms, and a shown terminal's echo that
// waits behind such a slice misses its frame. The hidden terminal still takes everything and has
// it acknowledged as parsed, so its program is never held up for being out of sight.

/** Output a hidden terminal hands over in one turn of the page. */
export const HIDDEN_PIECE_CHARS = 16 * 1024;

export interface FeedTarget {
  /** Gives the emulator `data`; `parsed` runs once it has taken it in. */
  write(data: string, parsed: () => void): void;
  /** The emulator has parsed a chunk the shell numbered `end` (null for part of a chunk). */
  parsed(data: string, end: number | null): void;
}

type Later = (run: () => void) => void;

export class OutputFeed {
  private readonly backlog: { data: string; end: number | null }[] = [];
  private visible = false;
  /** A piece is with the emulator, or the next one is scheduled. */
  private trickling = false;
  private stopped = false;

  constructor(
    private readonly target: FeedTarget,
    private readonly pieceChars = HIDDEN_PIECE_CHARS,
    private readonly later: Later = (run) => void setTimeout(run),
  ) {}

  write(data: string, end: number | null): void {
    if (this.stopped) return;
    if (this.visible && this.backlog.length === 0) {
      this.hand(data, end);
      return;
    }
    this.backlog.push({ data, end });
    this.trickle();
  }

  /** Shown: what was kept goes to the emulator now, in order, behind any piece already there. */
  show(): void {
    this.visible = true;
    for (const chunk of this.backlog.splice(0)) this.hand(chunk.data, chunk.end);
  }

  hide(): void {
    this.visible = false;
  }

  stop(): void {
    this.stopped = true;
    this.backlog.length = 0;
  }

  private hand(data: string, end: number | null): void {
    this.target.write(data, () => this.target.parsed(data, end));
  }

  private trickle(): void {
    if (this.trickling || this.visible || this.backlog.length === 0) return;
    this.trickling = true;
    this.later(() => {
      const first = this.backlog[0];
      if (this.stopped || this.visible || !first) {
        this.trickling = false;
        return;
      }
      let piece = first;
      if (first.data.length > this.pieceChars) {
        // Only the piece that ends a chunk carries the chunk's number.
        piece = { data: first.data.slice(0, this.pieceChars), end: null };
        first.data = first.data.slice(this.pieceChars);
      } else this.backlog.shift();
      this.target.write(piece.data, () => {
        this.target.parsed(piece.data, piece.end);
        this.trickling = false;
        this.trickle();
      });
    });
  }
}
