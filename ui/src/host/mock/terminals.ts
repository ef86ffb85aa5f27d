// "pty/…": host terminals simulated by an echoing prompt (no process runs).
import type { MockContext } from './context';
import type { CommandHandler } from './handlers';
import { MockFailure, inputOf, optInteger, optString } from './util';

interface Terminal {
  ptyId: string;
  projectPath: string | null;
  cwd: string;
  cols: number;
  rows: number;
  line: string;
  openedAt: string;
  /** The greeting and first prompt, until they have gone out. */
  banner: string | null;
}

const MAX_TERMINALS = 16;
const PROMPT = '$ ';

function terminals(ctx: MockContext): Map<string, Terminal> {
  return ctx.group('terminals', () => new Map<string, Terminal>());
}

function terminalOf(ctx: MockContext, ptyId: string | undefined): Terminal {
  const terminal = ptyId ? terminals(ctx).get(ptyId) : undefined;
  if (!terminal) throw new MockFailure(`unknown terminal ${ptyId ?? ''}`.trimEnd());
  return terminal;
}

function output(ctx: MockContext, terminal: Terminal, data: string): void {
  ctx.emit({ type: 'pty/output', ptyId: terminal.ptyId, data });
}

/** The few commands the mock shell answers itself; anything else is reported as not run. */
function answer(terminal: Terminal, line: string): string {
  const [name = '', ...args] = line.split(/\s+/);
  if (name === 'echo') return `${args.join(' ')}\r\n`;
  if (name === 'pwd') return `${terminal.cwd}\r\n`;
  return `mock shell: commands do not run in the mock host (${name})\r\n`;
}

/** Sends the greeting and first prompt unless they have gone out already. */
function greet(ctx: MockContext, terminal: Terminal): void {
  if (terminal.banner === null) return;
  output(ctx, terminal, terminal.banner);
  terminal.banner = null;
}

/** Echoes typed input; Enter answers the line (see `answer`) and shows a new prompt. */
function write(ctx: MockContext, terminal: Terminal, data: string): void {
  // Input that comes before the greeting went out sits after it, as on a real terminal.
  greet(ctx, terminal);
  let echo = '';
  for (const char of data) {
    if (char === '\r' || char === '\n') {
      const line = terminal.line.trim();
      terminal.line = '';
      echo += '\r\n';
      if (line === 'exit') {
        output(ctx, terminal, echo);
        close(ctx, terminal, 0);
        return;
      }
      if (line !== '') echo += answer(terminal, line);
      echo += PROMPT;
    } else if (char === '\u007f') {
      if (terminal.line.length > 0) {
        terminal.line = terminal.line.slice(0, -1);
        echo += '\b \b';
      }
    } else if (char >= ' ') {
      terminal.line += char;
      echo += char;
    }
  }
  if (echo) output(ctx, terminal, echo);
}

function close(ctx: MockContext, terminal: Terminal, exitCode: number | null): void {
  terminals(ctx).delete(terminal.ptyId);
  ctx.emit({ type: 'pty/exit', ptyId: terminal.ptyId, exitCode });
}

function view(terminal: Terminal): Record<string, unknown> {
  const { line: _line, banner: _banner, ...rest } = terminal;
  return rest;
}

export const terminalCommands: Record<string, CommandHandler> = {
  'pty/open': (command, ctx) => {
    const input = inputOf(command);
    const map = terminals(ctx);
    if (map.size >= MAX_TERMINALS) throw new MockFailure(`at most ${MAX_TERMINALS} terminals may be open`);
    const projectPath = optString(input, 'projectPath') ?? null;
    const terminal: Terminal = {
      ptyId: `mock-pty-${ctx.newId()}`,
      projectPath,
      cwd: optString(input, 'cwd') ?? projectPath ?? '~/.tavro/workspace',
      cols: Math.max(20, optInteger(input, 'cols') ?? 80),
      rows: Math.max(5, optInteger(input, 'rows') ?? 24),
      line: '',
      openedAt: ctx.nowIso(),
      banner: null,
    };
    terminal.banner = `mock shell in ${terminal.cwd}\r\n${PROMPT}`;
    map.set(terminal.ptyId, terminal);
    // The greeting goes out once the page has the id to route it, or before the first input.
    ctx.schedule(() => {
      if (map.get(terminal.ptyId) === terminal) greet(ctx, terminal);
    }, 0);
    return { ptyId: terminal.ptyId, cwd: terminal.cwd };
  },
  'pty/write': (command, ctx) => {
    const terminal = terminalOf(ctx, optString(command, 'ptyId'));
    write(ctx, terminal, typeof command.data === 'string' ? command.data : '');
    return { ok: true };
  },
  'pty/resize': (command, ctx) => {
    const terminal = terminalOf(ctx, optString(command, 'ptyId'));
    terminal.cols = Math.max(20, optInteger(command, 'cols') ?? terminal.cols);
    terminal.rows = Math.max(5, optInteger(command, 'rows') ?? terminal.rows);
    return { cols: terminal.cols, rows: terminal.rows };
  },
  'pty/close': (command, ctx) => {
    close(ctx, terminalOf(ctx, optString(command, 'ptyId')), null);
    return { ok: true };
  },
  'pty/list': (command, ctx) => {
    const projectPath = optString(command, 'projectPath');
    return { terminals: [...terminals(ctx).values()].filter((terminal) => !projectPath || terminal.projectPath === projectPath).map(view) };
  },
};
