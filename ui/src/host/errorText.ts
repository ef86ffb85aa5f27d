import type { HostResponse } from './protocol';

export const UNEXPECTED_ERROR_TEXT = 'An unexpected error occurred.';

/** A disposed client answers every later command and connection attempt with this text. */
export const CLIENT_CLOSED = 'Host client has been closed';

/** The text a thrown value becomes in the `error` of a failed response. */
export function errorText(value: unknown): string {
  let text = '';
  if (value instanceof Error) {
    text = (value.message ?? '').trim();
    if (!text && value.name && value.name !== 'Error') text = value.name.trim();
  } else if (typeof value === 'string') {
    text = value.trim();
  } else if (value !== undefined && value !== null) {
    try {
      text = String(value).trim();
    } catch {
      text = '';
    }
  }
  return text || UNEXPECTED_ERROR_TEXT;
}

/** A failure made up on this side; `id` is left out when the command had none. */
export function failedResponse(command: string, error: string, id?: string, problemCode?: string): HostResponse {
  const response: HostResponse = { type: 'response', command, success: false, error };
  if (problemCode) response.problem = { code: problemCode };
  if (id !== undefined) response.id = id;
  return response;
}
