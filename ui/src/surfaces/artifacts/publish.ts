// Publishing an artifact document: into the shell's artifact store, served on the artifact scheme
// (never the page's own origin); in a plain browser, as a data URL of the document.
import { artifactUrl, isInShell, shellInvoke } from '../../host/shell';

const idsByKey = new Map<string, string>();
const MAX_KEYS = 512;

function randomId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** A fresh random document id per document key, kept while the key is in use. */
export function documentIdFor(key: string): string {
  let id = idsByKey.get(key);
  if (!id) {
    id = randomId();
    idsByKey.set(key, id);
    if (idsByKey.size > MAX_KEYS) idsByKey.delete(idsByKey.keys().next().value as string);
  }
  return id;
}

function base64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** Publishes the document and resolves to the URL its frame loads. */
export async function publishArtifactDocument(key: string, html: string): Promise<string> {
  if (!isInShell()) return `data:text/html;charset=utf-8;base64,${base64Utf8(html)}`;
  const id = documentIdFor(key);
  try {
    await shellInvoke('artifact_document_put', { id, html });
  } catch (error) {
    console.warn('[tavro] Unable to publish Artifact document.', error);
  }
  return artifactUrl(id);
}
