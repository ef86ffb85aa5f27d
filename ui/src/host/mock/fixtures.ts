// Illustrative sample data: a transcript of tool cards, web-search log
// entries, usage roll-ups and pairing answers.
import type { MockContext } from './context';
import type { MockMessage, MockToolCall } from './records';

export const MOCK_HOME = '/Users/mock';
export const MOCK_HOME_FOLDERS = ['Desktop', 'Documents', 'Downloads', 'Music', 'Pictures', 'Projects', 'Videos'];

const ESC = '\u001b';

function tool(id: string, toolName: string, output: string, extra: Partial<MockToolCall> = {}): MockToolCall {
  return {
    toolCallId: id,
    toolName,
    status: 'done',
    output,
    presentation: { output: { text: output, truncated: false, redacted: false } },
    ...extra,
  };
}

// What the edit wrote; the file itself is not in the mock project, so a preview of it finds this copy.
const FORMATTER_EDIT = "export function formatBlankLines(text: string): string {\n  return text.replace(/\\n{3,}/g, '\\n\\n');\n}\n";

/** A short conversation whose tool cards cover colour output, a type check, a failing test and a truncated listing. */
export function sampleToolTranscript(ctx: MockContext): MockMessage[] {
  const at = ctx.nowIso();
  const history = Array.from({ length: 400 }, (_, i) => `${String(400 - i).padStart(4, ' ')}  git commit -m "step ${400 - i}"`);
  const shown = history.slice(0, 40).join('\n');
  const message = (role: MockMessage['role'], text: string, tools: MockToolCall[] = []): MockMessage => ({
    id: ctx.newId(),
    role,
    text,
    thinking: '',
    tools,
    attachments: [],
    status: 'done',
    createdAt: at,
  });
  return [
    message('user', 'Build the project, run the type check and the tests, and show me the recent shell history.'),
    message('assistant', 'Running the build, the type check and the tests.', [
      tool('fixture-shell', 'shell', `${ESC}[32m✓${ESC}[0m compiled 42 modules\n${ESC}[33mwarning${ESC}[0m unused import in src/app.ts`, {
        presentation: {
          output: { text: `${ESC}[32m✓${ESC}[0m compiled 42 modules\n${ESC}[33mwarning${ESC}[0m unused import in src/app.ts`, truncated: false, redacted: false },
          summary: 'npm run build',
          inputPreview: 'npm run build',
        },
      }),
      tool('fixture-typecheck', 'shell', 'tsc --noEmit\nFound 0 errors.', {
        presentation: { output: { text: 'tsc --noEmit\nFound 0 errors.' }, summary: 'Type check passed', inputPreview: 'npx tsc --noEmit' },
      }),
      tool('fixture-tests', 'shell', ' ✓ parser (12)\n ✗ formatter > keeps blank lines\n   expected 2 blank lines, got 1\n\nTests: 1 failed, 12 passed', {
        status: 'error',
        presentation: {
          output: { text: ' ✓ parser (12)\n ✗ formatter > keeps blank lines\n   expected 2 blank lines, got 1\n\nTests: 1 failed, 12 passed' },
          summary: '1 test failed',
          inputPreview: 'npx vitest run',
          error: 'exit code 1',
        },
      }),
      tool('fixture-history', 'shell', shown, {
        presentation: {
          output: { text: shown, truncated: true, redacted: false, truncation: { reason: 'line-limit', shownLines: 40, totalLines: 400 } },
          summary: 'history | tail -400',
          inputPreview: 'history | tail -400',
        },
      }),
      tool('fixture-edit', 'edit_file', 'Updated src/formatter.ts', {
        presentation: {
          output: { text: 'Updated src/formatter.ts' },
          summary: 'Edited src/formatter.ts',
          inputPreview: JSON.stringify({ path: 'src/formatter.ts', new_string: FORMATTER_EDIT }),
          targetPaths: ['src/formatter.ts'],
          changedPaths: ['src/formatter.ts'],
        },
      }),
    ]),
    message('assistant', 'The build passed with one warning; one formatter test fails. I adjusted `src/formatter.ts`.'),
  ];
}

export function webSearchLog(now: number): Record<string, unknown>[] {
  const iso = (minutesAgo: number) => new Date(now - minutesAgo * 60000).toISOString();
  return [
    { id: 'search-1', query: 'vitest fake timers', status: 'ok', provider: 'mock-search', resultCount: 8, durationMs: 412, at: iso(5) },
    { id: 'search-2', query: 'gtk webkit custom uri scheme', status: 'ok', provider: 'mock-search', resultCount: 10, durationMs: 655, at: iso(42) },
    { id: 'search-3', query: 'fnv-1a 32 bit offset basis', status: 'error', provider: 'mock-search', resultCount: 0, durationMs: 3000, error: 'timeout', at: iso(180) },
  ];
}

export function usageRollup(now: number, window: string): Record<string, unknown> {
  const days = window === 'day' ? 1 : window === 'month' ? 30 : 7;
  const perDay = Array.from({ length: days }, (_, i) => {
    const date = new Date(now - (days - 1 - i) * 86400000).toISOString().slice(0, 10);
    const input = 12000 + ((i * 7919) % 9000);
    const output = 3000 + ((i * 3571) % 2500);
    return { date, inputTokens: input, outputTokens: output, costUsd: Number(((input * 3 + output * 15) / 1e6).toFixed(4)), runs: 3 + (i % 5) };
  });
  const totals = perDay.reduce(
    (sum, day) => ({
      inputTokens: sum.inputTokens + day.inputTokens,
      outputTokens: sum.outputTokens + day.outputTokens,
      costUsd: Number((sum.costUsd + day.costUsd).toFixed(4)),
      runs: sum.runs + day.runs,
    }),
    { inputTokens: 0, outputTokens: 0, costUsd: 0, runs: 0 },
  );
  const perModel = [
    { providerId: 'mock', modelId: 'mock-large', share: 0.7 },
    { providerId: 'mock', modelId: 'mock-small', share: 0.3 },
  ].map((model) => ({
    providerId: model.providerId,
    modelId: model.modelId,
    inputTokens: Math.round(totals.inputTokens * model.share),
    outputTokens: Math.round(totals.outputTokens * model.share),
    costUsd: Number((totals.costUsd * model.share).toFixed(4)),
  }));
  return { window, totals, perDay, perModel };
}

export const PAIRING_ENDPOINT = 'ws://127.0.0.1:8787';
