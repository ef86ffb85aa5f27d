// Renders a 5,000-line diff in the review's patch view: opened (first part) to painted, the full
// diff to painted after "Show all", and the frame times of scrolling through it. Driven by diff-render.mjs.
import { MantineProvider } from '@mantine/core';
import { createRoot } from 'react-dom/client';
import { createTwoFilesPatch } from 'diff';
import { PatchView } from '../src/surfaces/review/PatchView';
import { SurfaceLocaleContext } from '../src/surfaces/text';

declare global {
  interface Window {
    __benchResult?: { lines: number; openedMs: number; allMs: number; scrollFrames: number; scrollP95Ms: number; scrollMaxMs: number };
  }
}

// 5,000 changed lines: every other line of a 5,000-line file rewritten, plus 2,500 new lines.
const before = Array.from({ length: 5000 }, (_, i) => `export const value${i} = compute(${i}, options.factor * ${i}); // line ${i}`).join('\n');
const after = Array.from({ length: 5000 }, (_, i) => (i % 2 ? `export const value${i} = compute(${i}, options.factor + ${i}); // changed ${i}` : `export const value${i} = compute(${i}, options.factor * ${i}); // line ${i}`)).join('\n');
const patch = createTwoFilesPatch('a/big.ts', 'b/big.ts', before, after);
const lines = patch.split('\n').length;

const nextPaint = () => new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

async function run() {
  const container = document.getElementById('root') as HTMLElement;
  const start = performance.now();
  createRoot(container).render(
    <MantineProvider>
      <SurfaceLocaleContext.Provider value="en">
        <div style={{ height: '100vh', overflow: 'auto' }} id="scroller">
          <PatchView path="big.ts" patch={patch} />
        </div>
      </SurfaceLocaleContext.Provider>
    </MantineProvider>,
  );
  const opened = (await nextPaint()) - start;
  const showAll = container.querySelector<HTMLButtonElement>('[data-testid="patch-collapsed"] button');
  const allStart = performance.now();
  showAll?.click();
  await nextPaint();
  const all = performance.now() - allStart;

  const scroller = document.getElementById('scroller') as HTMLElement;
  const frames: number[] = [];
  let last = performance.now();
  await new Promise<void>((resolve) => {
    const step = () => {
      const now = performance.now();
      frames.push(now - last);
      last = now;
      scroller.scrollTop += 120;
      if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1 || frames.length > 2000) resolve();
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  const sorted = frames.slice(1).sort((a, b) => a - b);
  window.__benchResult = {
    lines,
    openedMs: opened,
    allMs: all,
    scrollFrames: sorted.length,
    scrollP95Ms: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
    scrollMaxMs: sorted.at(-1) ?? 0,
  };
}

void run();
