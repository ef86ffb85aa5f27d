import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lazySurface } from '../../src/surfaces/lazySurface';

function chunk() {
  let resolve!: () => void;
  const arrived = new Promise<void>((done) => (resolve = done));
  const load = vi.fn(async () => {
    await arrived;
    return { Panel: ({ label }: { label: string }) => <p data-testid="panel">{label}</p> };
  });
  return { load, arrive: () => act(async () => resolve()) };
}

afterEach(cleanup);

describe('lazySurface', () => {
  it('shows the fallback until the chunk arrives, then the surface; a later mount skips the fallback', async () => {
    const { load, arrive } = chunk();
    const Panel = lazySurface(load, 'Panel', { fallback: <p data-testid="waiting" /> });
    const first = render(<Panel label="one" />);
    expect(screen.getByTestId('waiting')).toBeTruthy();
    await arrive();
    expect(screen.getByTestId('panel').textContent).toBe('one');
    first.unmount();
    render(<Panel label="two" />);
    // Rendered in the same commit: no fallback frame for a chunk that is already in.
    expect(screen.queryByTestId('waiting')).toBeNull();
    expect(screen.getByTestId('panel').textContent).toBe('two');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('a chunk the idle warm-up fetched renders at the first mount, with no fallback frame', async () => {
    vi.useFakeTimers();
    try {
      const { load, arrive } = chunk();
      const Panel = lazySurface(load, 'Panel', { fallback: <p data-testid="waiting" />, warm: true });
      await act(async () => vi.runAllTimers());
      await arrive();
      render(<Panel label="warm" />);
      expect(screen.queryByTestId('waiting')).toBeNull();
      expect(screen.getByTestId('panel').textContent).toBe('warm');
      expect(load).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('an after-paint layer renders nothing and fetches nothing during its first render', async () => {
    vi.useFakeTimers();
    try {
      const { load, arrive } = chunk();
      const Layer = lazySurface(load, 'Panel', { afterPaint: true });
      render(<Layer label="menu" />);
      expect(load).not.toHaveBeenCalled();
      expect(screen.queryByTestId('panel')).toBeNull();
      await act(async () => vi.runAllTimers());
      expect(load).toHaveBeenCalled();
      await arrive();
      expect(screen.getByTestId('panel').textContent).toBe('menu');
    } finally {
      vi.useRealTimers();
    }
  });
});
