// Streams a reply holding a 100 KiB HTML artifact fence, then delivers its last byte (the closing
// fence) and reports how long the finished artifact's frame takes to be painted: its document
// published, loaded, measured (height status "ready") and the next two animation frames drawn.
// Driven by artifact-render.mjs.
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { MessageView } from '../src/surfaces/messages/MessageView';
import type { ChatMessageLike } from '../src/surfaces/messages/types';
import { SurfaceLocaleContext } from '../src/surfaces/text';
import { applyTheme, themeFor } from '../src/surfaces/frame/theme';
import '../src/surfaces/frame/frame.css';

const TARGET_BYTES = 100 * 1024 - 64;

function artifactSource(): string {
  const head = '<style>.row{display:flex;gap:8px;padding:2px 6px;border-bottom:1px solid #8884}</style>\n<div id="board">\n';
  const tail = '</div>\n<script>document.getElementById("board").dataset.ready = "yes";</script>';
  const rows: string[] = [];
  let size = head.length + tail.length;
  for (let i = 0; size < TARGET_BYTES; i += 1) {
    const row = `<div class="row"><b>Row ${i}</b><span>value ${(i * 7919) % 10007}</span></div>\n`;
    if (size + row.length > TARGET_BYTES) break;
    rows.push(row);
    size += row.length;
  }
  return head + rows.join('') + tail;
}

const source = artifactSource();
const open = `Here is the board.\n\n\`\`\`html title="Bench board"\n${source}`;

declare global {
  interface Window {
    __benchResult?: { settleMs: number; sourceBytes: number; height: number };
  }
}

let finish: () => void = () => {};

function Reply() {
  const [done, setDone] = useState(false);
  finish = () => setDone(true);
  const message: ChatMessageLike = done
    ? { id: 'a1', role: 'assistant', text: `${open}\n\`\`\`\n`, status: 'done' }
    : { id: 'a1', role: 'assistant', text: open, status: 'streaming' };
  return (
    <div style={{ maxWidth: 720, margin: '0 auto' }}>
      <MessageView message={message} />
    </div>
  );
}

applyTheme(themeFor('dark', null));
const container = document.getElementById('root') as HTMLElement;
createRoot(container).render(
  <SurfaceLocaleContext.Provider value="en">
    <Reply />
  </SurfaceLocaleContext.Provider>,
);

function frame(): HTMLIFrameElement | null {
  return container.querySelector<HTMLIFrameElement>('iframe.artifact-iframe');
}

function waitFor(check: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    const poll = () => (check() ? resolve() : requestAnimationFrame(poll));
    poll();
  });
}

async function run(): Promise<void> {
  // The streamed frame is up and has shown the whole partial source before the last byte arrives.
  await waitFor(() => frame()?.dataset.artifactHeightStatus === 'streaming');
  await new Promise((r) => setTimeout(r, 1500));
  const streamedUrl = frame()?.src;
  const start = performance.now();
  flushSync(() => finish());
  await waitFor(() => {
    const f = frame();
    return !!f && f.src !== streamedUrl && f.dataset.artifactHeightStatus === 'ready';
  });
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  window.__benchResult = {
    settleMs: performance.now() - start,
    sourceBytes: new TextEncoder().encode(source).length,
    height: frame()?.getBoundingClientRect().height ?? 0,
  };
}

void run();
