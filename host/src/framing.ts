// Line framing of the host's standard streams: one compact JSON text per line.

/** Splits a byte stream into lines; a carriage return before the line feed is dropped. */
export class LineSplitter {
  private pending = '';

  constructor(private readonly onLine: (line: string) => void) {}

  push(chunk: string): void {
    this.pending += chunk;
    let start = 0;
    for (;;) {
      const end = this.pending.indexOf('\n', start);
      if (end < 0) break;
      let line = this.pending.slice(start, end);
      if (line.endsWith('\r')) line = line.slice(0, -1);
      this.onLine(line);
      start = end + 1;
    }
    this.pending = this.pending.slice(start);
  }

  /** A last line without a line feed at the end of the stream still counts. */
  end(): void {
    if (this.pending.length > 0) {
      const line = this.pending.endsWith('\r') ? this.pending.slice(0, -1) : this.pending;
      this.pending = '';
      this.onLine(line);
    }
  }
}

/** Compact JSON on one line; U+2028/2029 are escaped so no reader can take them for line breaks. */
export function encodeLine(value: unknown): string {
  return JSON.stringify(value).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029') + '\n';
}
