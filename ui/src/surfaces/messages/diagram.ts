// Mermaid diagrams: loaded on demand, rendered once per (theme, source) and cached with their
// height, so a remounted message does not jump.
import { sanitizeSvg } from './markdown/sanitize';
import type { ThemeMode } from './highlight';
import type * as MermaidNs from 'mermaid';

type MermaidModule = typeof MermaidNs;

export const DIAGRAM_TIMEOUT_MS = 8000;
const SVG_CACHE_LIMIT = 64;
const HEIGHT_CACHE_LIMIT = 256;

class Lru<V> {
  private map = new Map<string, V>();
  constructor(private readonly limit: number) {}
  get(key: string): V | undefined {
    const v = this.map.get(key);
    if (v !== undefined) {
      this.map.delete(key);
      this.map.set(key, v);
    }
    return v;
  }
  set(key: string, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value as string);
  }
  get size(): number {
    return this.map.size;
  }
}

const svgCache = new Lru<string>(SVG_CACHE_LIMIT);
const heightCache = new Lru<number>(HEIGHT_CACHE_LIMIT);
const inflight = new Map<string, Promise<string>>();

const keyOf = (mode: ThemeMode, source: string) => `${mode}\u0000${source}`;

export function cachedDiagram(mode: ThemeMode, source: string): string | undefined {
  return svgCache.get(keyOf(mode, source));
}

export function cachedDiagramHeight(mode: ThemeMode, source: string): number | undefined {
  return heightCache.get(keyOf(mode, source));
}

/** Heights below 20 px are layout noise (not yet measured); others are clamped to [40, 4000]. */
export function rememberDiagramHeight(mode: ThemeMode, source: string, height: number): void {
  if (!(height >= 20)) return;
  heightCache.set(keyOf(mode, source), Math.min(4000, Math.max(40, Math.round(height))));
}

type Mermaid = MermaidModule['default'];
let mermaidPromise: Promise<Mermaid> | null = null;
let initialisedFor: ThemeMode | null = null;
let counter = 0;

function loadMermaid(): Promise<Mermaid> {
  mermaidPromise ??= import('mermaid').then((m) => m.default);
  return mermaidPromise;
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Mermaid render timed out after ${ms}ms`)), ms);
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}

// Mermaid keeps one global configuration, so renders of different themes must not overlap.
let queue: Promise<unknown> = Promise.resolve();

async function renderNow(mode: ThemeMode, source: string, id: string): Promise<string> {
  const mermaid = await loadMermaid();
  if (initialisedFor !== mode) {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      theme: mode === 'dark' ? 'dark' : 'default',
      fontFamily: 'ui-sans-serif, system-ui, sans-serif',
      // Labels drawn as SVG text survive the sanitiser; HTML labels inside foreignObject would not.
      htmlLabels: false,
      flowchart: { htmlLabels: false },
    });
    initialisedFor = mode;
  }
  const { svg } = await mermaid.render(id, source);
  return sanitizeSvg(svg);
}

/** Renders (or joins the render already running for) one diagram. */
export function renderDiagram(mode: ThemeMode, source: string, blockId: string): Promise<string> {
  const key = keyOf(mode, source);
  const hit = svgCache.get(key);
  if (hit !== undefined) return Promise.resolve(hit);
  const running = inflight.get(key);
  if (running) return running;
  counter += 1;
  const id = `tavro-mermaid-${blockId.replace(/[^A-Za-z0-9_]/g, '')}${counter}-${Date.now().toString(36)}`;
  const task = queue.then(() => withTimeout(renderNow(mode, source, id), DIAGRAM_TIMEOUT_MS));
  queue = task.catch(() => undefined);
  const promise = task
    .then((svg) => {
      svgCache.set(key, svg);
      return svg;
    })
    .finally(() => {
      inflight.delete(key);
      // Mermaid leaves its scratch element behind when a render fails.
      document.getElementById(`d${id}`)?.remove();
      document.getElementById(id)?.remove();
    });
  inflight.set(key, promise);
  return promise;
}
