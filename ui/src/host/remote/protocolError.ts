/** A frame that breaks the remote protocol: unknown type, a missing field, too large, not JSON. */
export class HostProtocolError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'HostProtocolError';
  }
}
