// Renders a 200-message mixed transcript and reports how long the first commit and the full
// settle (highlighting, math, diagrams) take. Driven by transcript-render.mjs.
import { useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { MessageView } from '../src/surfaces/messages/MessageView';
import type { ChatMessageLike, ToolCallLike } from '../src/surfaces/messages/types';
import { SurfaceLocaleContext } from '../src/surfaces/text';
import { applyTheme, themeFor } from '../src/surfaces/frame/theme';
import '../src/surfaces/frame/frame.css';

const CODE = Array.from({ length: 18 }, (_, i) => `  const value${i} = compute(${i}, options.factor * ${i}); // step ${i}`).join('\n');

function assistantText(i: number): string {
  const parts = [
    `### Step ${i}`,
    `Here is what changed in **round ${i}**: the parser now keeps \`blank lines\`, see [the docs](https://example.com/${i}).`,
    '- first point\n- second point with *emphasis*\n- [x] a done task',
  ];
  if (i % 3 === 0) parts.push(`\`\`\`ts\nexport function round${i}(options: Options) {\n${CODE}\n  return value0;\n}\n\`\`\``);
  if (i % 4 === 0) parts.push('| file | lines |\n|---|--:|\n| a.ts | 12 |\n| b.ts | 40 |');
  if (i % 5 === 0) parts.push(`$$\\sum_{k=1}^{${i}} k^2 = \\frac{n(n+1)(2n+1)}{6}$$`);
  if (i % 7 === 0) parts.push(`\`\`\`python\ndef step_${i}(x):\n    return [y * 2 for y in x if y % ${i + 1}]\n\`\`\``);
  if (i % 40 === 1) parts.push(`\`\`\`mermaid\ngraph TD; A${i}-->B${i}; B${i}-->C${i}\n\`\`\``);
  parts.push('> [!NOTE]\n> Remember to run the tests.');
  return parts.join('\n\n');
}

function tools(i: number): ToolCallLike[] {
  if (i % 2) return [];
  return [
    {
      toolCallId: `t${i}-sh`,
      toolName: 'bash',
      status: 'done',
      output: Array.from({ length: 30 }, (_, k) => (k % 9 === 0 ? `FAIL case ${k}` : `ok ${k} passed`)).join('\n'),
      presentation: { kind: 'shell', command: `# Run tests ${i}\nnpm test -- --run`, exitCode: 0, durationMs: 1800 },
    },
    { toolCallId: `t${i}-rd`, toolName: 'read_file', status: 'done', presentation: { kind: 'filesystem', targetPaths: [`/work/app/src/module${i}.ts`], durationMs: 12 } },
  ];
}

const messages: ChatMessageLike[] = Array.from({ length: 200 }, (_, i) =>
  i % 2 === 0
    ? { id: `u${i}`, role: 'user', text: `Please handle step ${i}.`, status: 'done' }
    : { id: `a${i}`, role: 'assistant', text: assistantText(i), tools: tools(i), status: 'done' },
);

declare global {
  interface Window {
    __benchResult?: {
      commitMs: number;
      settleMs: number;
      highlightMs: number;
      mathMs: number;
      diagramsMs: number;
      codeBlocks: number;
      highlighted: number;
      math: number;
      diagrams: number;
    };
  }
}

let commitMs = 0;

function Transcript() {
  // Layout effects run once the whole tree is in the document.
  useLayoutEffect(() => {
    commitMs = performance.now() - start;
    requestAnimationFrame(poll);
  }, []);
  return (
    <div style={{ maxWidth: 720, margin: '0 auto' }}>
      {messages.map((m) => (
        <MessageView key={m.id} message={m} />
      ))}
    </div>
  );
}

applyTheme(themeFor('dark', null));
const start = performance.now();
const container = document.getElementById('root') as HTMLElement;
createRoot(container).render(
  <SurfaceLocaleContext.Provider value="en">
    <Transcript />
  </SurfaceLocaleContext.Provider>,
);

// When each kind of deferred work finished, from the start of the render.
const phases: { highlightMs?: number; mathMs?: number; diagramsMs?: number } = {};

function settled(): boolean {
  const code = container.querySelectorAll('.md-code-block[data-lang]:not([data-lang="mermaid"])');
  const lit = container.querySelectorAll('.md-code-block[data-highlighted="true"]');
  const math = container.querySelectorAll('.md-math[data-math]:not([data-typeset])');
  const diagrams = container.querySelectorAll('.md-diagram.is-loading');
  const now = performance.now() - start;
  if (code.length > 0 && lit.length >= code.length) phases.highlightMs ??= now;
  if (math.length === 0) phases.mathMs ??= now;
  if (diagrams.length === 0) phases.diagramsMs ??= now;
  return code.length > 0 && lit.length >= code.length && math.length === 0 && diagrams.length === 0;
}

function poll() {
  if (!settled()) {
    setTimeout(poll, 10);
    return;
  }
  window.__benchResult = {
      commitMs,
      settleMs: performance.now() - start,
      highlightMs: phases.highlightMs ?? NaN,
      mathMs: phases.mathMs ?? NaN,
      diagramsMs: phases.diagramsMs ?? NaN,
      codeBlocks: container.querySelectorAll('.md-code-block').length,
      highlighted: container.querySelectorAll('.md-code-block[data-highlighted="true"]').length,
      math: container.querySelectorAll('.md-math .katex').length,
    diagrams: container.querySelectorAll('.md-diagram svg').length,
  };
}
