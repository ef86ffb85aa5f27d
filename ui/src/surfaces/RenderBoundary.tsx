import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useI18n } from '../i18n/I18nProvider';

/**
 * The one render boundary of the page: around a whole page (the workspace, the pet overlay), a
 * pane or panel tab, a message, a tool card or a Markdown block.
 */
export type BoundarySurface = 'message' | 'canvas' | 'markdown' | 'workspace' | (string & {});

interface Props {
  /** Names the surface in the fallback and in the console ("[tavro] message render error"). */
  surface: BoundarySurface;
  /** When this changes the boundary tries its children again (message id, part, status, text length). */
  resetKey?: string | number;
  children: ReactNode;
}

interface State {
  error: Error | null;
  componentStack: string | null;
  seenKey: string | number | undefined;
}

/** Keeps one broken item from blanking the window: its children give way to a localised note. */
export class RenderBoundary extends Component<Props, State> {
  override state: State = { error: null, componentStack: null, seenKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (props.resetKey === state.seenKey) return null;
    return { error: null, componentStack: null, seenKey: props.resetKey };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error(`[tavro] ${this.props.surface} render error`, error, info.componentStack);
    this.setState({ componentStack: info.componentStack ?? null });
  }

  override render(): ReactNode {
    if (!this.state.error) return this.props.children;
    return <RenderFallback surface={this.props.surface} message={this.state.error.message} stack={this.state.componentStack} />;
  }
}

function RenderFallback({ surface, message, stack }: { surface: BoundarySurface; message: string; stack: string | null }) {
  const { t } = useI18n();
  const title = surface === 'message' ? t('render.message.title') : surface === 'canvas' ? t('render.canvas.title') : t('render.surface.title');
  const body = surface === 'message' ? t('render.message.body') : surface === 'canvas' ? null : t('render.surface.body');
  return (
    <div data-testid="render-error-boundary" className="render-error-boundary tavro-render-error" role="alert" data-surface={surface}>
      <strong>{title}</strong>
      {body && <p>{body}</p>}
      <details>
        <summary>{t('render.details')}</summary>
        <pre>
          {message}
          {stack ?? ''}
        </pre>
      </details>
    </div>
  );
}
