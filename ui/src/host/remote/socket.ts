// One WebSocket as the transport sees it, whatever provides it: the shell's native client or the
// page's own WebSocket.

export interface HostSocketEvents {
  open(): void;
  text(data: string): void;
  binary(data: Uint8Array): void;
  close(code: number, reason: string): void;
  error(message: string): void;
}

export interface HostSocket {
  /** Sends one text frame; throws when the socket cannot take it. */
  send(text: string): void;
  close(code: number, reason: string): void;
}

export type HostSocketFactory = (url: string, events: HostSocketEvents) => HostSocket;

export const NO_WEBSOCKET = 'This runtime does not provide a WebSocket implementation';

/** The page's own WebSocket (a plain browser, and tests). */
export function browserSocketFactory(impl: typeof WebSocket | undefined = globalThis.WebSocket): HostSocketFactory {
  return (url, events) => {
    if (typeof impl !== 'function') throw new Error(NO_WEBSOCKET);
    const socket = new impl(url);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => events.open();
    socket.onmessage = (event: MessageEvent) => {
      const data: unknown = event.data;
      if (typeof data === 'string') events.text(data);
      else if (data instanceof ArrayBuffer) events.binary(new Uint8Array(data));
      else if (ArrayBuffer.isView(data)) events.binary(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    };
    socket.onerror = () => events.error('Host WebSocket error');
    socket.onclose = (event: CloseEvent) => events.close(event.code, event.reason);
    return {
      send: (text) => {
        if (socket.readyState !== 1) throw new Error('Host WebSocket is not open');
        socket.send(text);
      },
      close: (code, reason) => socket.close(code, reason),
    };
  };
}
