// The full output of a finished shell tool whose message arrived without it, fetched from the host
// on first render and remembered per session.
import type { HostClientPort } from '../../state/hostPort';

export type ToolOutputResult = { status: 'ready'; output: string; truncated: boolean } | { status: 'unavailable' };

type Requester = Pick<HostClientPort, 'request' | 'supportsCommand'>;

const COMMAND = 'session/tool-output';
const SESSIONS_KEPT = 8;

export function toolOutputKey(messageId: string, toolCallId: string): string {
  return `${messageId}\u0000${toolCallId}`;
}

/**
 * Answers are memoised per session under messageId + NUL + toolCallId. Only ready outputs stay: an
 * unavailable answer (failed request, refused reply, snapshot gone, anything else) is forgotten so a
 * later render asks again. Concurrent asks for one key share the request in flight.
 */
export class ToolOutputMemo {
  private readonly sessions = new Map<string, Map<string, Promise<ToolOutputResult>>>();

  constructor(private readonly client: Requester) {}

  /** Whether the host can be asked at all; without it the tool shows what it carries. */
  supported(): boolean {
    return this.client.supportsCommand(COMMAND);
  }

  fetch(sessionId: string, messageId: string, toolCallId: string): Promise<ToolOutputResult> {
    if (!this.supported()) return Promise.resolve({ status: 'unavailable' });
    const memo = this.session(sessionId);
    const key = toolOutputKey(messageId, toolCallId);
    const known = memo.get(key);
    if (known) return known;
    const pending = this.ask(sessionId, messageId, toolCallId).then((result) => {
      if (result.status !== 'ready' && memo.get(key) === pending) memo.delete(key);
      return result;
    });
    memo.set(key, pending);
    return pending;
  }

  private session(sessionId: string): Map<string, Promise<ToolOutputResult>> {
    let memo = this.sessions.get(sessionId);
    if (memo) this.sessions.delete(sessionId);
    else memo = new Map();
    this.sessions.set(sessionId, memo);
    while (this.sessions.size > SESSIONS_KEPT) this.sessions.delete(this.sessions.keys().next().value!);
    return memo;
  }

  private async ask(sessionId: string, messageId: string, toolCallId: string): Promise<ToolOutputResult> {
    try {
      const response = await this.client.request({ type: COMMAND, sessionId, messageId, toolCallId });
      const data = response.data as { status?: unknown; output?: unknown; truncated?: unknown } | undefined;
      if (!response.success || data?.status !== 'ready' || typeof data.output !== 'string') return { status: 'unavailable' };
      return { status: 'ready', output: data.output, truncated: data.truncated === true };
    } catch {
      return { status: 'unavailable' };
    }
  }
}

/** The loader a message hands its tool cards: the output text, or "" (shown empty) when unavailable. */
export function toolOutputLoader(memo: ToolOutputMemo | null, sessionId: string | null, messageId: string): ((toolCallId: string) => Promise<string | null>) | undefined {
  if (!memo || !sessionId || !memo.supported()) return undefined;
  return (toolCallId) => memo.fetch(sessionId, messageId, toolCallId).then((result) => (result.status === 'ready' ? result.output : ''));
}
