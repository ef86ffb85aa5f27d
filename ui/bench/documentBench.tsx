// Opens a 1 MiB text file in the document preview and reports how long it takes from the open
// request to the file's text painted: read from the host, rendered and two animation frames drawn.
// The host answers at once, so the figure is the page's own cost. Driven by document-render.mjs.
import { MantineProvider } from '@mantine/core';
import '@mantine/core/styles.css';
import { createRoot } from 'react-dom/client';
import type { HostClient } from '../src/host/client';
import type { HostResponse } from '../src/host/protocol';
import { createInitialAppState } from '../src/state/appState';
import { openDocument } from '../src/state/documentRequests';
import { createAppStore } from '../src/state/store';
import { DocumentPreview } from '../src/surfaces/documents/DocumentPreview';
import { applyTheme, themeFor } from '../src/surfaces/frame/theme';
import { SurfaceLocaleContext } from '../src/surfaces/text';
import '../src/surfaces/frame/frame.css';

const TARGET_BYTES = 1024 * 1024;
const kind = new URLSearchParams(location.search).get('kind') === 'log' ? 'log' : 'txt';

function fileText(): string {
  const lines: string[] = [];
  let size = 0;
  for (let i = 0; size < TARGET_BYTES; i += 1) {
    const line =
      kind === 'log'
        ? `2027-01-04T20:${String(i % 60).padStart(2, '0')}:00Z INFO worker-${i % 8} handled request ${i} in ${(i * 37) % 900} ms`
        : i % 40 === 0
          ? `## Section ${i / 40}`
          : `Line ${i} of the notes: the preview reads this file from the host and draws it read-only.`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n').slice(0, TARGET_BYTES);
}

const text = fileText();
const marker = text.split('\n').at(-2) ?? '';

const client = {
  request: async (command: { type: string }): Promise<HostResponse> => {
    if (command.type === 'project/read-file') return { id: 'b', success: true, data: { content: text, byteSize: text.length } } as HostResponse;
    return { id: 'b', success: false, error: 'not in this bench' } as HostResponse;
  },
  supportsCommand: (type: string) => type === 'project/read-file',
  getTransport: () => 'mock',
} as unknown as HostClient;

const store = createAppStore({ ...createInitialAppState(), projectPath: '/bench/project', activeSessionId: 'bench-session' });

declare global {
  interface Window {
    __benchResult?: { settleMs: number; bytes: number; kind: string };
  }
}

applyTheme(themeFor('dark', null));
const container = document.getElementById('root') as HTMLElement;
createRoot(container).render(
  <MantineProvider defaultColorScheme="dark">
    <SurfaceLocaleContext.Provider value="en">
      <div style={{ height: '100vh', width: 720 }}>
        <DocumentPreview store={store} client={client} />
      </div>
    </SurfaceLocaleContext.Provider>
  </MantineProvider>,
);

function waitFor(check: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    const poll = () => (check() ? resolve() : requestAnimationFrame(poll));
    poll();
  });
}

async function run(): Promise<void> {
  await new Promise((r) => setTimeout(r, 300));
  const start = performance.now();
  openDocument({ path: `docs/big.${kind}`, relativePath: `docs/big.${kind}` });
  // Painted: the preview is ready and the marker line is in the document.
  await waitFor(() => container.querySelector('[data-testid="doc-preview"]')?.getAttribute('data-status') === 'ready' && (container.textContent ?? '').includes(marker));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  window.__benchResult = { settleMs: performance.now() - start, bytes: new TextEncoder().encode(text).length, kind };
}

void run();
