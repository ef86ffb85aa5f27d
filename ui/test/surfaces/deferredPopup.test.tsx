import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferredPopup, type PopupMountProps, type StandInProps } from '../../src/surfaces/deferredPopup';

interface Props {
  label: string;
}

function Popup({ label, initiallyOpened }: Props & PopupMountProps) {
  return (
    <button type="button" data-testid="popup" data-open={initiallyOpened ? 'true' : 'false'}>
      {label}
    </button>
  );
}

const StandIn = ({ label, onOpen }: StandInProps<Props>) => (
  <button type="button" data-testid="stand-in" onClick={onOpen}>
    {label}
  </button>
);

/** A popup chunk whose arrival (or failure) the test decides. */
function chunk() {
  const pending: { ok(): void; fail(): void }[] = [];
  const load = vi.fn(
    () =>
      new Promise<typeof Popup>((resolve, reject) => {
        pending.push({ ok: () => resolve(Popup), fail: () => reject(new Error('chunk failed')) });
      }),
  );
  const settle = (how: 'ok' | 'fail') => act(async () => pending.shift()?.[how]());
  return { load, arrive: () => settle('ok'), fail: () => settle('fail') };
}

const idle = () => act(async () => vi.runAllTimers());

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('deferredPopup', () => {
  it('draws the stand-in and fetches nothing during the first render; once idle the popup takes over, closed', async () => {
    const { load, arrive } = chunk();
    const Picker = deferredPopup<Props>(load, StandIn);
    render(<Picker label="Mock Large" />);
    expect(screen.getByTestId('stand-in').textContent).toBe('Mock Large');
    expect(load).not.toHaveBeenCalled();
    await idle();
    await arrive();
    expect(screen.queryByTestId('stand-in')).toBeNull();
    expect(screen.getByTestId('popup').dataset.open).toBe('false');
    // A later mount renders the popup in its first commit.
    render(<Picker label="again" />);
    expect(screen.getAllByTestId('popup')).toHaveLength(2);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('a trigger used before the chunk is in fetches it at once and opens the popup on arrival', async () => {
    const { load, arrive } = chunk();
    const Picker = deferredPopup<Props>(load, StandIn);
    render(<Picker label="YOLO" />);
    fireEvent.click(screen.getByTestId('stand-in'));
    await act(async () => {});
    expect(load).toHaveBeenCalledTimes(1);
    await arrive();
    expect(screen.getByTestId('popup').dataset.open).toBe('true');
  });

  it('a failed fetch keeps the stand-in, and the next use of the trigger tries again', async () => {
    const { load, arrive, fail } = chunk();
    const Picker = deferredPopup<Props>(load, StandIn);
    render(<Picker label="+" />);
    await idle();
    await fail();
    expect(screen.getByTestId('stand-in')).toBeTruthy();
    fireEvent.click(screen.getByTestId('stand-in'));
    await act(async () => {});
    expect(load).toHaveBeenCalledTimes(2);
    await arrive();
    expect(screen.getByTestId('popup').dataset.open).toBe('true');
  });
});
