// "project/authorize-terminal": a terminal may open in a folder under the
// user's home or under a project the user opened; everything else is refused.
// "~" and "~/…" name the user's home, as the page's terminal dock writes them.
import { realpathSync, statSync } from 'node:fs';
import path from 'node:path';

export interface AuthorizationInput {
  cwd: unknown;
  projectPath: unknown;
}

export type AuthorizationResult = { success: true; cwd: string } | { success: false; error: string };

export function authorizeTerminal(input: AuthorizationInput, homeDir: string, openProjects: readonly string[]): AuthorizationResult {
  if (typeof input.cwd !== 'string' || input.cwd.trim() === '') {
    return { success: false, error: 'terminal authorization requires a cwd' };
  }
  const typed = input.cwd.trim();
  const requested = typed === '~' ? homeDir : typed.startsWith('~/') ? path.join(homeDir, typed.slice(2)) : typed;
  if (!path.isAbsolute(requested)) {
    return { success: false, error: `terminal cwd must be an absolute path: ${requested}` };
  }
  let resolved: string;
  try {
    resolved = realpathSync(requested);
    if (!statSync(resolved).isDirectory()) return { success: false, error: `terminal cwd is not a directory: ${requested}` };
  } catch {
    return { success: false, error: `terminal cwd does not exist: ${requested}` };
  }
  const roots = [homeDir, ...openProjects];
  if (typeof input.projectPath === 'string' && input.projectPath.trim() !== '' && openProjects.includes(input.projectPath.trim())) {
    roots.push(input.projectPath.trim());
  }
  const allowed = roots.some((root) => root !== '' && isInside(resolved, safeRealpath(root)));
  if (!allowed) {
    return { success: false, error: `terminal cwd is outside the user's home and the opened projects: ${requested}` };
  }
  return { success: true, cwd: resolved };
}

function safeRealpath(p: string): string {
  try {
    return realpathSync(p);
  } catch {
    return path.resolve(p);
  }
}

function isInside(child: string, root: string): boolean {
  const rel = path.relative(root, child);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}
