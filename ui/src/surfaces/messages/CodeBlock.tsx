import { ChevronDown, ChevronUp, Copy, Download, Terminal } from 'lucide-react';
import { memo, useEffect, useMemo, useState } from 'react';
import { useSurfaceText } from '../text';
import { downloadText, useCopy } from './clipboard';
import {
  COLLAPSED_LINES,
  COLLAPSED_MAX_HEIGHT,
  COLLAPSIBLE_OVER_LINES,
  SHELL_LANGS,
  codeLines,
  dedent,
  diffLines,
  downloadFileName,
  gutterWidth,
  languageLabel,
} from './codeBlockModel';
import { highlightCode, highlightingAllowed, peekHighlight, warmHighlighter, type HighlightedLines } from './highlight';
import { messageTexts } from './messages.i18n';
import type { CodeReference } from './markdown/render';
import { useThemeMode } from './useThemeMode';

export interface CodeBlockProps {
  code: string;
  lang: string;
  streaming?: boolean;
  reference?: CodeReference | null;
  artifactIndex?: number | null;
  wrap?: boolean;
  /** Shows every line from the start (a file in the preview panel is read whole, not folded). */
  expandedByDefault?: boolean;
}

export const CodeBlock = memo(function CodeBlock({ code, lang, streaming = false, reference = null, artifactIndex = null, wrap = false, expandedByDefault = false }: CodeBlockProps) {
  const t = useSurfaceText(messageTexts);
  const mode = useThemeMode();
  const isShell = SHELL_LANGS.has(lang);
  const isDiff = lang === 'diff' || lang === 'patch';
  const highlightOn = !isDiff && !!lang && highlightingAllowed(code);
  const lines = useMemo(() => {
    const raw = codeLines(code);
    return highlightOn ? dedent(raw) : raw;
  }, [code, highlightOn]);
  const source = useMemo(() => lines.join('\n'), [lines]);
  const [tokens, setTokens] = useState<HighlightedLines | null>(() => (highlightOn ? (peekHighlight(source, lang, mode) ?? null) : null));
  const [userExpanded, setUserExpanded] = useState<boolean | null>(null);
  const [copyState, copy] = useCopy(1500, 2000);

  useEffect(() => {
    if (!highlightOn) return;
    if (streaming) {
      warmHighlighter(lang, mode);
      return;
    }
    let live = true;
    void highlightCode(source, lang, mode).then((result) => {
      if (live) setTokens(result);
    });
    return () => {
      live = false;
    };
  }, [source, lang, mode, highlightOn, streaming]);

  const collapsible = lines.length > COLLAPSIBLE_OVER_LINES;
  const expanded = !collapsible || (userExpanded ?? (streaming || expandedByDefault));
  const shown = expanded ? lines : lines.slice(0, COLLAPSED_LINES);
  const start = reference?.start ?? 1;
  const diff = isDiff ? diffLines(lines) : null;
  const lastNumber = diff
    ? Math.max(0, ...diff.map((d) => Math.max(d.oldNumber ?? 0, d.newNumber ?? 0)))
    : start + lines.length - 1;
  const gutter = gutterWidth(lastNumber);
  // Highlight tokens only apply when they describe exactly these lines.
  const shownTokens = tokens && tokens.length === lines.length ? tokens : null;
  const range = reference ? (reference.end > reference.start ? `L${reference.start}–${reference.end}` : `L${reference.start}`) : null;

  return (
    <div
      className={`md-code-block${isShell ? ' is-shell' : ''}${wrap ? ' is-wrapped' : ''}${collapsible && !expanded ? ' is-collapsed' : ''}`}
      data-lang={lang || undefined}
      data-is-shell={isShell ? 'true' : undefined}
      data-artifact-index={artifactIndex ?? undefined}
      data-highlighted={shownTokens ? 'true' : undefined}
    >
      <div className="md-code-header">
        {isShell && <Terminal size={13} aria-hidden className="md-code-shell-icon" />}
        {reference ? (
          <span className="md-code-ref">
            <span className="md-code-ref-path">{reference.path}</span> <span className="md-code-ref-range">{range}</span>
          </span>
        ) : (
          <span className="md-code-lang">{languageLabel(lang)}</span>
        )}
        <span className="md-code-actions">
          <button type="button" className="md-code-action" onClick={() => downloadText(downloadFileName(lang, reference?.path ?? null), code)}>
            <Download size={13} aria-hidden /> {t('code.download')}
          </button>
          {!streaming && (
            <button type="button" className="md-code-action" data-copy-state={copyState} onClick={() => copy(code)}>
              <Copy size={13} aria-hidden />{' '}
              {copyState === 'copied' ? t('code.copied') : copyState === 'failed' ? t('code.copyFailed') : t('code.copy')}
            </button>
          )}
        </span>
      </div>
      <pre
        className="md-code-body"
        style={{ ['--gutter-ch' as string]: `${diff ? gutter * 2 + 1 : gutter}ch`, maxHeight: collapsible && !expanded ? COLLAPSED_MAX_HEIGHT : undefined }}
      >
        <code>
          {shown.map((line, i) => {
            const d = diff?.[i];
            const cls = d?.tone === 'add' ? 'diff-line-add' : d?.tone === 'delete' ? 'diff-line-delete' : d?.tone === 'hunk' ? 'diff-line-hunk' : '';
            const number = d ? `${d.oldNumber ?? ''}`.padStart(gutter) + ' ' + `${d.newNumber ?? ''}`.padStart(gutter) : String(start + i);
            const lineTokens = shownTokens?.[i];
            return (
              <span key={i} className={`md-code-line ${cls}`.trim()}>
                <span className="md-code-gutter" aria-hidden>
                  {number}
                </span>
                <span className="md-code-text">
                  {lineTokens
                    ? lineTokens.map((tok, j) => (
                        <span key={j} style={{ color: tok.color, fontStyle: tok.fontStyle && tok.fontStyle & 1 ? 'italic' : undefined }}>
                          {tok.content}
                        </span>
                      ))
                    : line || '\u200b'}
                </span>
                {'\n'}
              </span>
            );
          })}
        </code>
      </pre>
      {collapsible && !streaming && (
        <button type="button" className="md-code-toggle" aria-expanded={expanded} onClick={() => setUserExpanded(!expanded)}>
          {expanded ? <ChevronUp size={13} aria-hidden /> : <ChevronDown size={13} aria-hidden />}{' '}
          {expanded ? t('code.collapse') : t('code.expand', { n: lines.length })}
        </button>
      )}
    </div>
  );
});
