// The templates of a "prompts/list" reply, keeping only entries with an id.

export interface PromptTemplate {
  id: string;
  name: string;
  enabled: boolean;
}

export function readTemplates(data: unknown): PromptTemplate[] {
  const list = typeof data === 'object' && data !== null ? (data as { prompts?: unknown }).prompts : undefined;
  if (!Array.isArray(list)) return [];
  return list.flatMap((item) => {
    if (typeof item !== 'object' || item === null) return [];
    const record = item as Record<string, unknown>;
    const id = typeof record.id === 'string' ? record.id : typeof record.promptId === 'string' ? record.promptId : '';
    if (!id) return [];
    return [{ id, name: typeof record.name === 'string' && record.name ? record.name : id, enabled: record.enabled !== false }];
  });
}
