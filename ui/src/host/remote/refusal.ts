// The text by which a socket error says the host refused this client. Apart from the transport so
// the page's start-up can recognise it without the remote transport's code.
export const REFUSAL_PREFIX = 'Host rejected the connection (';

/** Whether a socket error is the host refusing this client, which no redial will change. */
export function isHostRefusal(text: string): boolean {
  return text.startsWith(REFUSAL_PREFIX);
}
