import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useI18n } from '../i18n/I18nProvider';

export type RenderSurface = 'message' | 'canvas' | (string & {});

interface Props {
  /** Names the surface in the fallback and in the console ("[tavro] message render error"). */
  surface: RenderSurface;
  /** When this changes the boundary tries its children again (new tokens, new status). */
  resetKey?: string | number;
  children: ReactNode;
}

interface State {
  error: Error | null;
  componentStack: string | null;
  seenKey: string | number | undefined;
}

/** Keeps one broken item from blanking the window: its children are replaced by a localised note. */
export class ErrorBoundary extends Component<Props, State> {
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
    return (
      <RenderErrorFallback
        surface={this.props.surface}
        message={this.state.error.message}
        componentStack={this.state.componentStack}
      />
    );
  }
}

function RenderErrorFallback(props: { surface: RenderSurface; message: string; componentStack: string | null }) {
  const { t } = useI18n();
  const title =
    props.surface === 'message'
      ? t('render.message.title')
      : props.surface === 'canvas'
        ? t('render.canvas.title')
        : t('render.surface.title');
  const body =
    props.surface === 'message' ? t('render.message.body') : props.surface === 'canvas' ? null : t('render.surface.body');
  return (
    <div data-testid="render-error-boundary" className="tavro-render-error" role="alert">
      <strong>{title}</strong>
      {body && <p>{body}</p>}
      <details>
        <summary>{t('render.details')}</summary>
        <pre>
          {props.message}
          {props.componentStack ?? ''}
        </pre>
      </details>
    </div>
  );
}
