import { describe, expect, it } from 'vitest';
import { classifyShellCommand } from '../../../src/surfaces/messages/shellIntent';

describe('shell command intent', () => {
  it.each([
    ['ls -la src', 'read-only', false],
    ['rg "TODO" src | head -20', 'read-only', true],
    ['cat a.txt && grep -n foo b.txt', 'read-only', true],
    ['echo hi > out.txt && ls', 'mutate', false],
    ['echo hi >> log.txt', 'mutate', false],
    ['npm test 2>&1 | tail -5', 'verify', false],
    ['echo err >&2', 'read-only', false],
    ['git status && git diff', 'read-only', false],
    ['git grep foo', 'read-only', true],
    ['git commit -m "x; rm -rf /"', 'mutate', false],
    ['git', 'read-only', false],
    ['npm run lint', 'verify', false],
    ['pnpm install', 'mutate', false],
    ['npx vitest run', 'verify', false],
    ['npm start', 'unknown', false],
    ['cargo test && cargo build', 'verify', false],
    ['go mod tidy', 'mutate', false],
    ['make', 'unknown', false],
    ["sed -n '1,20p' a.ts", 'read-only', false],
    ["sed -i 's/a/b/' a.ts", 'mutate', false],
    ['find . -name "*.ts"', 'read-only', true],
    ['find . -name "*.tmp" -delete', 'mutate', false],
    ['/usr/bin/rm x', 'mutate', false],
    ['nohup time ls', 'read-only', false],
    ['FOO=1 ls', 'read-only', false],
    ['echo "a && rm b"', 'read-only', false],
    ["echo 'x | curl y'", 'read-only', false],
    ['echo $(rm -rf x)', 'mutate', false],
    ['echo `ls`', 'read-only', false],
    ['echo $(ls', 'unknown', false],
    ['python3 script.py', 'unknown', false],
    ['tsc --noEmit', 'verify', false],
    ['curl https://x.y', 'mutate', false],
    ['cd src\nls', 'read-only', false],
  ])('%s → %s', (command, intent, search) => {
    const result = classifyShellCommand(command);
    expect(result.intent).toBe(intent);
    expect(result.search).toBe(search);
  });
});
