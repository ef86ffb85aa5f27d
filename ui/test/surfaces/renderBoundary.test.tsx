import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { I18nProvider, useI18n } from '../../src/i18n/I18nProvider';
import { SurfaceLocaleContext, text, useSurfaceText } from '../../src/surfaces/text';
import { RenderBoundary } from '../../src/surfaces/RenderBoundary';

function Broken({ fail }: { fail: boolean }) {
  if (fail) throw new Error('bad markdown');
  return <span>rendered</span>;
}

function view(locale: 'zh-CN' | 'en', fail: boolean, resetKey: string) {
  return (
    <I18nProvider locale={locale}>
      <RenderBoundary surface="message" resetKey={resetKey}>
        <Broken fail={fail} />
      </RenderBoundary>
      <span>sibling</span>
    </I18nProvider>
  );
}

describe('RenderBoundary', () => {
  it('replaces only the broken item with a localised note, logs it, and retries when its key changes', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { rerender } = render(view('en', true, 'a'));
    expect(screen.getByTestId('render-error-boundary')).toHaveTextContent('This message could not be rendered');
    expect(screen.getByText('sibling')).toBeInTheDocument();
    expect(logged.mock.calls.some(([text]) => text === '[tavro] message render error')).toBe(true);

    rerender(view('zh-CN', true, 'a'));
    expect(screen.getByTestId('render-error-boundary')).toHaveTextContent('这条消息无法渲染');

    rerender(view('zh-CN', false, 'b'));
    expect(screen.queryByTestId('render-error-boundary')).toBeNull();
    expect(screen.getByText('rendered')).toBeInTheDocument();
  });
});

describe('one locale source', () => {
  it('gives page texts and surface catalogues the same locale, whichever provider set it', () => {
    const catalogue = { hello: text('你好', 'Hello') };
    function Both() {
      const surface = useSurfaceText(catalogue);
      const { t } = useI18n();
      return <span data-testid="both">{`${surface('hello')} / ${t('app.error.dismiss')}`}</span>;
    }
    const { rerender } = render(
      <I18nProvider locale="en">
        <Both />
      </I18nProvider>,
    );
    expect(screen.getByTestId('both')).toHaveTextContent('Hello / Dismiss');
    rerender(
      <SurfaceLocaleContext.Provider value="zh-CN">
        <Both />
      </SurfaceLocaleContext.Provider>,
    );
    expect(screen.getByTestId('both')).toHaveTextContent('你好 / 关闭');
  });
});
