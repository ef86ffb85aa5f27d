// What the host's replies say of projects and their remembered permissions, read defensively:
// entries without a usable path or key are left out, and the lists are bounded.

export interface RememberedPermission {
  key: string;
  action: string;
  grantedAt: string;
}

/** More projects or permissions than these are not shown; the host keeps them all. */
export const MAX_PROJECTS = 100;
export const MAX_PERMISSIONS = 200;

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function str(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function readProjects(data: unknown): { path: string; name: string }[] {
  const list = record(data)?.projects;
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: { path: string; name: string }[] = [];
  for (const item of list) {
    const entry = record(item);
    const path = str(entry?.path);
    if (!path || seen.has(path)) continue;
    seen.add(path);
    out.push({ path, name: str(entry?.name) || path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || path });
    if (out.length === MAX_PROJECTS) break;
  }
  return out;
}

export function readPermissions(data: unknown): RememberedPermission[] {
  const list = record(data)?.permissions;
  if (!Array.isArray(list)) return [];
  const out: RememberedPermission[] = [];
  for (const item of list) {
    const entry = record(item);
    const key = str(entry?.key);
    if (!key || out.some((p) => p.key === key)) continue;
    out.push({ key, action: str(entry?.action) || key, grantedAt: str(entry?.grantedAt) });
    if (out.length === MAX_PERMISSIONS) break;
  }
  return out;
}
