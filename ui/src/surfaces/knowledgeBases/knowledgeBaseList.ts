// The bases of a "knowledge/bases/list" reply or a "knowledge/bases-changed" push, keeping only
// entries with an id.

export interface KnowledgeBase {
  baseId: string;
  name: string;
  folderPath: string;
  documentCount: number | null;
}

export function readBases(data: unknown): KnowledgeBase[] {
  const list = typeof data === 'object' && data !== null ? (data as { bases?: unknown }).bases : undefined;
  if (!Array.isArray(list)) return [];
  return list.flatMap((item) => {
    if (typeof item !== 'object' || item === null) return [];
    const record = item as Record<string, unknown>;
    const baseId = typeof record.baseId === 'string' ? record.baseId : '';
    if (!baseId) return [];
    const folderPath = typeof record.folderPath === 'string' ? record.folderPath : '';
    return [
      {
        baseId,
        name: typeof record.name === 'string' && record.name ? record.name : folderPath || baseId,
        folderPath,
        documentCount: typeof record.documentCount === 'number' ? record.documentCount : null,
      },
    ];
  });
}
