import { Globe } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useSurfaceText } from '../text';
import { useCopy } from './clipboard';
import { CodeBlock } from './CodeBlock';
import { messageTexts } from './messages.i18n';
import {
  COMMAND_FOLDED_LINES,
  COMMAND_FOLD_OVER_LINES,
  OUTPUT_TAIL_CHARS,
  OUTPUT_TAIL_CHARS_COMPACT,
  fetchUrl,
  lineTone,
  outputTail,
  shellStamp,
  splitHeredocs,
} from './shellTrailModel';
import { isFetchCommand, shellCommandOf, toolOutputText } from './toolModel';
import type { ToolCallLike, ToolDensity } from './types';

export interface ShellTrailProps {
  tool: ToolCallLike;
  density: ToolDensity;
  /** Fetches the full output of a finished tool whose message carries none. */
  loadOutput?: (toolCallId: string) => Promise<string | null>;
}

export function ShellTrail({ tool, density, loadOutput }: ShellTrailProps) {
  const t = useSurfaceText(messageTexts);
  const command = shellCommandOf(tool) ?? '';
  const p = tool.presentation ?? {};
  const [foldOpen, setFoldOpen] = useState(false);
  const [copyCommandState, copyCommand] = useCopy(1400, 2000);
  const [copyOutputState, copyOutput] = useCopy(1400, 2000);
  const given = toolOutputText(tool);
  const [lazy, setLazy] = useState<{ state: 'idle' | 'done'; text: string }>({ state: 'idle', text: '' });
  const outputBox = useRef<HTMLPreElement>(null);

  const running = tool.status === 'running';
  const needsLazy = !running && !given && !!loadOutput;
  useEffect(() => {
    if (!needsLazy || lazy.state !== 'idle' || !loadOutput) return;
    let live = true;
    loadOutput(tool.toolCallId).then(
      (text) => live && setLazy({ state: 'done', text: text ?? '' }),
      () => live && setLazy({ state: 'done', text: '' }),
    );
    return () => {
      live = false;
    };
  }, [needsLazy, lazy.state, loadOutput, tool.toolCallId]);

  const output = given || lazy.text;
  const tail = useMemo(() => outputTail(output, density === 'compact' ? OUTPUT_TAIL_CHARS_COMPACT : OUTPUT_TAIL_CHARS), [output, density]);
  const lines = useMemo(() => (tail.text ? tail.text.replace(/\n$/, '').split('\n') : []), [tail.text]);

  useLayoutEffect(() => {
    // While the command runs, the newest output stays in view.
    if (running && outputBox.current) outputBox.current.scrollTop = outputBox.current.scrollHeight;
  }, [running, tail.text]);

  const commandLines = command.split('\n');
  const folded = commandLines.length > COMMAND_FOLD_OVER_LINES && !foldOpen;
  const shownCommand = folded ? commandLines.slice(0, COMMAND_FOLDED_LINES).join('\n') : command;
  const parts = splitHeredocs(shownCommand);
  const fetchStyle = isFetchCommand(command);
  const url = fetchStyle ? fetchUrl(command, p.inputPreview) : null;
  const stamp = shellStamp(tool.status, p.exitCode, p.error?.category);
  const stampText =
    stamp.kind === 'running'
      ? t('shell.running')
      : stamp.kind === 'exit'
        ? t('tool.exit', { n: stamp.exitCode ?? 0 })
        : stamp.kind === 'timeout'
          ? t('shell.timedOut')
          : stamp.kind === 'cancelled'
            ? t('shell.cancelled')
            : stamp.kind === 'denied'
              ? t('shell.denied')
              : stamp.kind === 'failed'
                ? t('shell.failed')
                : t('shell.done');
  const tr = p.output?.truncation;

  return (
    <div className={`tool-shell-trail${fetchStyle ? ' is-fetch' : ''}`}>
      {fetchStyle && url && (
        <div className="tool-shell-fetch">
          <Globe size={13} aria-hidden /> GET {url}
        </div>
      )}
      <div className="tool-shell-command">
        {parts.map((part, i) =>
          part.kind === 'command' ? (
            <pre key={i} className="tool-shell-command-text">
              {i === 0 && <span className="tool-shell-prompt">$ </span>}
              {part.text}
            </pre>
          ) : (
            <CodeBlock key={i} code={part.text} lang={part.lang} />
          ),
        )}
        {commandLines.length > COMMAND_FOLD_OVER_LINES && (
          <button type="button" className="tool-shell-fold" onClick={() => setFoldOpen(!foldOpen)}>
            {foldOpen ? t('code.collapse') : t('code.expand', { n: commandLines.length })}
          </button>
        )}
      </div>
      <pre ref={outputBox} className="tool-shell-output" data-running={running || undefined}>
        {tail.omitted && <span className="tool-shell-omitted">{t('shell.omitted')}{'\n'}</span>}
        {lines.map((line, i) => {
          const tone = lineTone(line);
          return (
            <span key={i} className={tone ? `tool-shell-line tone-${tone}` : 'tool-shell-line'}>
              {line}
              {'\n'}
            </span>
          );
        })}
        {running && <span className="tool-shell-caret" aria-hidden />}
        {!running && !output && (
          <span className="tool-shell-empty">{needsLazy && lazy.state === 'idle' ? t('shell.loadingOutput') : t('shell.noOutput')}</span>
        )}
      </pre>
      <div className="tool-shell-foot">
        <span className={`tool-shell-stamp ${stamp.ok ? 'ok' : 'fail'}`} data-stamp={stamp.kind}>
          {stampText}
        </span>
        {tr?.shownLines && tr.totalLines !== undefined && (
          <span className="tool-shell-trunc">{t('shell.showing', { a: tr.shownLines.start, b: tr.shownLines.end, n: tr.totalLines })}</span>
        )}
        <span className="tool-shell-actions">
          <button type="button" onClick={() => copyCommand(command)}>
            {copyCommandState === 'copied' ? t('shell.copied') : t('shell.copyCommand')}
          </button>
          {output && (
            <button type="button" onClick={() => copyOutput(output)}>
              {copyOutputState === 'copied' ? t('shell.copied') : t('shell.copyOutput')}
            </button>
          )}
        </span>
      </div>
    </div>
  );
}
