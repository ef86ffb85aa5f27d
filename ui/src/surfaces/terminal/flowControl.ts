// Output acknowledgement: the page tells the shell how far it has drawn a terminal's output, in
// steps, so the shell can pause a terminal that pours out more than the page draws.

/**
 * Smaller than the shell's resume mark (64 KiB), so a paused terminal always hears enough to go
 * on; large enough that a flood costs tens of acknowledgements per megabyte, not hundreds.
 */
export const ACK_STEP_BYTES = 16 * 1024;

export class OutputAcknowledger {
  private sent = 0;
  private drawn = 0;

  constructor(private readonly send: (upTo: number) => void, private readonly step = ACK_STEP_BYTES) {}

  /** The widget has drawn the output up to byte `end`; sends once a step's worth has gathered. */
  drawnUpTo(end: number | null): void {
    if (end === null || end <= this.drawn) return;
    this.drawn = end;
    if (this.drawn - this.sent >= this.step) {
      this.sent = this.drawn;
      this.send(this.sent);
    }
  }
}
