// Cost of applying one streamed text delta with a long transcript in memory.
// Run: npx tsx ui/bench/reducer.bench.ts
import { createInitialAppState, type AppState } from '../src/state/appState';
import { reduce } from '../src/state/reducer';
import type { ChatMessage } from '../src/state/types';

const RUN_ID = 'run-bench';
const DELTA = 'lorem ipsum dolor sit amet '; // 28 bytes, the simulated host's chunk size

function message(i: number): ChatMessage {
  const user = i % 2 === 0;
  return {
    id: `m${i}`,
    role: user ? 'user' : 'assistant',
    text: user ? `Question ${i}: how does item ${i} render?` : `Answer ${i}.\n\n- point one\n- point two with \`code ${i}\`\n`.repeat(4),
    thinking: '',
    tools: [],
    attachments: [],
    status: 'done',
    createdAt: new Date(0).toISOString(),
  };
}

/** A state streaming into a fresh reply, with `held` earlier messages in memory. */
function streamingState(held: number): AppState {
  let state = reduce(createInitialAppState(), { type: 'session/set', sessionId: 's', at: 0 });
  state = reduce(state, { type: 'session/load-messages', sessionId: 's', messages: [] });
  // Placed directly so the count is exactly `held` (loading goes through the 160-message retention).
  state = { ...state, messages: Array.from({ length: held }, (_, i) => message(i)) };
  state = reduce(state, { type: 'run/accepted', sessionId: 's', runId: RUN_ID, at: 0 });
  return reduce(state, { type: 'event', sessionId: 's', event: { type: 'message/start', messageId: 'reply', role: 'assistant', runId: RUN_ID }, at: 0 });
}

function measure(held: number, events: number, withEnvelopes: boolean): number {
  let state = streamingState(held);
  const start = process.hrtime.bigint();
  for (let i = 1; i <= events; i++) {
    const event = { type: 'message/text_delta', messageId: 'reply', delta: DELTA, runId: RUN_ID };
    state = withEnvelopes
      ? reduce(state, { type: 'event', sessionId: 's', event, envelope: { eventId: `${RUN_ID}:${i}`, sequence: i, runId: RUN_ID }, at: i })
      : reduce(state, { type: 'event', sessionId: 's', event, at: i });
  }
  const elapsed = Number(process.hrtime.bigint() - start) / 1000;
  if (state.messages.at(-1)!.text.length === 0) throw new Error('deltas were not applied');
  return elapsed / events;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const EVENTS = 5000;
const ROUNDS = 11;
measure(500, EVENTS, true); // warm-up
for (const [held, envelopes] of [
  [500, true],
  [500, false],
  [160, true],
] as const) {
  const rounds = Array.from({ length: ROUNDS }, () => measure(held, EVENTS, envelopes));
  const label = `text delta with ${held} messages held${envelopes ? ', enveloped' : ''}`;
  console.log(`reducer: ${label}: median ${median(rounds).toFixed(2)} µs/event, best ${Math.min(...rounds).toFixed(2)} (${ROUNDS} rounds × ${EVENTS})`);
}
