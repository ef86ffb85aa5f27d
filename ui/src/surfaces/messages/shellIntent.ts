// What a shell command does to the project, judged from its words alone. Used to group tool
// rows: a read-only search can sit with exploration, anything that writes must not.

export type ShellIntent = 'read-only' | 'verify' | 'unknown' | 'mutate';

export interface ShellIntentResult {
  intent: ShellIntent;
  /** True when some read-only segment is a search (grep, rg, find …). */
  search: boolean;
  /** True when a command substitution could not be parsed. */
  opaque: boolean;
}

const SEVERITY: Record<ShellIntent, number> = { 'read-only': 0, verify: 1, unknown: 2, mutate: 3 };

const PREFIX_WORDS = new Set(['command', 'nohup', 'time', 'builtin', 'exec', 'xargs']);
const MUTATING = new Set(
  'rm rmdir mv cp mkdir touch chmod chown chgrp ln tee kill pkill killall curl wget ssh scp rsync sudo doas docker podman kubectl helm systemctl launchctl brew apt apt-get dnf pacman gem truncate dd shred open pbcopy'.split(
    ' ',
  ),
);
const GIT_MUTATING = new Set(
  'commit push pull fetch checkout switch reset revert clean rebase merge cherry-pick apply am add mv restore clone init submodule'.split(' '),
);
const GIT_READING = new Set(
  'status diff log show blame branch remote rev-parse describe shortlog ls-files ls-tree cat-file grep config reflog stash worktree tag'.split(' '),
);
const PACKAGE_MANAGERS = new Set(['npm', 'pnpm', 'yarn', 'bun', 'npx']);
const PM_INSTALL = new Set('install i add remove rm uninstall ci update upgrade publish link unlink dlx create init'.split(' '));
const PM_CHECK = new Set('test tests lint typecheck type-check tsc build check vitest jest audit outdated'.split(' '));
const BUILD_TOOLS = new Set(['cargo', 'go', 'make']);
const BUILD_VERIFY = new Set('test check clippy vet lint typecheck bench build'.split(' '));
const BUILD_MUTATE = new Set('install add publish clean fix get mod'.split(' '));
const SEARCHERS = new Set('grep egrep fgrep rg ripgrep ag ack fd fdfind locate'.split(' '));
const READERS = new Set(
  'ls ll tree cat bat head tail wc stat file du df pwd echo printf basename dirname realpath readlink which type jq yq sort uniq cut tr column diff cmp date whoami hostname uname env printenv cd true false : sleep'.split(
    ' ',
  ),
);
const VERIFIERS = new Set('tsc eslint prettier pytest vitest jest mypy ruff'.split(' '));

interface Split {
  segments: string[][];
  redirect: boolean;
  opaque: boolean;
  /** Intents of nested command substitutions. */
  nested: ShellIntentResult[];
}

/** Reads the matching close of `$(` or a back-quote; returns its end index or -1 when unbalanced. */
function substitutionEnd(command: string, start: number, close: ')' | '`'): number {
  let depth = 1;
  let quote: '"' | "'" | null = null;
  for (let i = start; i < command.length; i += 1) {
    const c = command[i];
    if (c === '\\' && quote !== "'") {
      i += 1;
      continue;
    }
    if (quote) {
      if (c === quote) quote = null;
      continue;
    }
    if (c === '"' || c === "'") {
      quote = c;
      continue;
    }
    if (close === '`') {
      if (c === '`') return i;
      continue;
    }
    if (c === '$' && command[i + 1] === '(') {
      depth += 1;
      i += 1;
    } else if (c === ')') {
      depth -= 1;
      if (depth === 0) return i;
    }
  }
  return -1;
}

function split(command: string): Split {
  const segments: string[][] = [];
  const nested: ShellIntentResult[] = [];
  let words: string[] = [];
  let word = '';
  let inWord = false;
  let quote: '"' | "'" | null = null;
  let redirect = false;
  let opaque = false;
  const endWord = () => {
    if (inWord) words.push(word);
    word = '';
    inWord = false;
  };
  const endSegment = () => {
    endWord();
    if (words.length > 0) segments.push(words);
    words = [];
  };
  for (let i = 0; i < command.length; i += 1) {
    const c = command[i] as string;
    if (c === '\\' && quote !== "'") {
      if (i + 1 < command.length) {
        word += command[i + 1];
        inWord = true;
      }
      i += 1;
      continue;
    }
    if ((c === '$' && command[i + 1] === '(' && quote !== "'") || (c === '`' && quote !== "'")) {
      const open = c === '`' ? i + 1 : i + 2;
      const end = substitutionEnd(command, open, c === '`' ? '`' : ')');
      if (end < 0) {
        opaque = true;
        break;
      }
      nested.push(classifyShellCommand(command.slice(open, end)));
      word += command.slice(i, end + 1);
      inWord = true;
      i = end;
      continue;
    }
    if (quote) {
      if (c === quote) quote = null;
      else word += c;
      continue;
    }
    if (c === '"' || c === "'") {
      quote = c;
      inWord = true;
      continue;
    }
    if (c === '\n' || c === ';') {
      endSegment();
      continue;
    }
    if (c === '&' && command[i + 1] === '&') {
      endSegment();
      i += 1;
      continue;
    }
    if (c === '|') {
      endSegment();
      if (command[i + 1] === '|') i += 1;
      continue;
    }
    if (c === '>') {
      // ">&2" and "2>&1" duplicate a descriptor; they write no file.
      let j = i + 1;
      if (command[j] === '>') j += 1;
      if (command[j] !== '&') redirect = true;
      endWord();
      i = j - 1;
      continue;
    }
    if (c === ' ' || c === '\t') {
      endWord();
      continue;
    }
    word += c;
    inWord = true;
  }
  endSegment();
  return { segments, redirect, opaque, nested };
}

function baseName(word: string): string {
  const slash = word.lastIndexOf('/');
  return slash >= 0 ? word.slice(slash + 1) : word;
}

function isAssignment(word: string): boolean {
  return /^[A-Za-z_][A-Za-z0-9_]*=/.test(word);
}

function classifySegment(words: string[]): { intent: ShellIntent; search: boolean } {
  let i = 0;
  while (i < words.length && (isAssignment(words[i] as string) || PREFIX_WORDS.has(baseName(words[i] as string)))) i += 1;
  if (i >= words.length) return { intent: 'read-only', search: false };
  const head = baseName(words[i] as string);
  const args = words.slice(i + 1);
  const sub = args.find((a) => !a.startsWith('-'));
  if (MUTATING.has(head)) return { intent: 'mutate', search: false };
  if (head === 'git') {
    if (sub === undefined) return { intent: 'read-only', search: false };
    if (GIT_MUTATING.has(sub)) return { intent: 'mutate', search: false };
    if (GIT_READING.has(sub)) return { intent: 'read-only', search: sub === 'grep' };
    return { intent: 'unknown', search: false };
  }
  if (PACKAGE_MANAGERS.has(head)) {
    const plain = args.filter((a) => !a.startsWith('-'));
    const first = plain[0];
    if (first !== undefined && PM_INSTALL.has(first)) return { intent: 'mutate', search: false };
    const checked = first === 'run' || first === 'exec' ? plain[1] : first;
    if (checked !== undefined && PM_CHECK.has(checked)) return { intent: 'verify', search: false };
    return { intent: 'unknown', search: false };
  }
  if (BUILD_TOOLS.has(head)) {
    if (sub !== undefined && BUILD_VERIFY.has(sub)) return { intent: 'verify', search: false };
    if (sub !== undefined && BUILD_MUTATE.has(sub)) return { intent: 'mutate', search: false };
    return { intent: 'unknown', search: false };
  }
  if (head === 'sed' || head === 'awk' || head === 'gawk') {
    const inPlace = args.some((a) => /^-[a-zA-Z]*i/.test(a) || a.startsWith('--in-place') || a === 'inplace');
    return { intent: inPlace ? 'mutate' : 'read-only', search: false };
  }
  if (head === 'find') {
    const acts = ['-delete', '-exec', '-execdir', '-ok', '-okdir'];
    return args.some((a) => acts.includes(a)) ? { intent: 'mutate', search: false } : { intent: 'read-only', search: true };
  }
  if (SEARCHERS.has(head)) return { intent: 'read-only', search: true };
  if (READERS.has(head)) return { intent: 'read-only', search: false };
  if (VERIFIERS.has(head)) return { intent: 'verify', search: false };
  return { intent: 'unknown', search: false };
}

function worst(a: ShellIntent, b: ShellIntent): ShellIntent {
  return SEVERITY[a] >= SEVERITY[b] ? a : b;
}

export function classifyShellCommand(command: string): ShellIntentResult {
  const parsed = split(command);
  let intent: ShellIntent = 'read-only';
  let search = false;
  let opaque = parsed.opaque;
  for (const words of parsed.segments) {
    const one = classifySegment(words);
    intent = worst(intent, one.intent);
    if (one.intent === 'read-only' && one.search) search = true;
  }
  for (const inner of parsed.nested) {
    intent = worst(intent, inner.intent);
    if (inner.search) search = true;
    if (inner.opaque) opaque = true;
  }
  if (opaque) intent = worst(intent, 'unknown');
  if (parsed.redirect) intent = 'mutate';
  return { intent, search, opaque };
}
