// Session images an artifact names by asset id (`<img data-tavro-media="{uuid}">`) are written into
// its document as data URLs: the frame has no network and cannot reach the host itself.

/** Data URLs are added until an artifact's images hold this many characters. */
export const ARTIFACT_MEDIA_BUDGET = 6 * 1024 * 1024;
const MEDIA_IMG = /<img\b[^>]*\bdata-tavro-media\s*=\s*["']([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})["'][^>]*>/gi;

export function artifactMediaIds(source: string): string[] {
  return [...new Set([...source.matchAll(MEDIA_IMG)].map((m) => m[1]!.toLowerCase()))];
}

function withSrc(tag: string, src: string): string {
  const stripped = tag.replace(/\s+src\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/i, '');
  return stripped.replace(/^<img\b/i, `<img src="${src}"`);
}

/** The source with each named image's `src` set, as far as the budget goes; unreadable ones stay as written. */
export async function inlineArtifactMedia(source: string, read: (assetId: string) => Promise<string | null>): Promise<string> {
  const ids = artifactMediaIds(source);
  if (ids.length === 0) return source;
  const urls = new Map<string, string>();
  let used = 0;
  for (const id of ids) {
    const url = await read(id).catch(() => null);
    if (!url || !url.startsWith('data:image/')) continue;
    if (used + url.length > ARTIFACT_MEDIA_BUDGET) {
      console.warn('[artifact-media] image skipped: over the per-artifact inline budget');
      continue;
    }
    used += url.length;
    urls.set(id, url.replace(/"/g, '%22'));
  }
  return source.replace(MEDIA_IMG, (tag, id: string) => {
    const url = urls.get(id.toLowerCase());
    return url ? withSrc(tag, url) : tag;
  });
}
