import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { HostClientPort } from '../../../src/state/hostPort';
import { FileDiffView } from '../../../src/surfaces/review/FileDiffView';

// Mantine's provider reads the colour scheme through matchMedia, which jsdom does not have.
window.matchMedia ??= ((media: string) => ({ matches: false, media, onchange: null, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false })) as unknown as typeof window.matchMedia;

afterEach(cleanup);

const client = {
  request: async () => ({ type: 'response', id: 'x', command: 'git/diff-file', success: true, data: { diff: { patch: '', isBinary: false, truncated: false } } }),
  subscribe: () => () => {},
  isReady: () => true,
  supportsCommand: () => true,
} as unknown as HostClientPort;

it('Escape goes back to the list, but not while the person types in a field elsewhere', async () => {
  const back = vi.fn();
  render(
    <MantineProvider>
      <textarea aria-label="composer" />
      <FileDiffView client={client} projectPath="/work/demo" path="src/app.ts" status="modified" onBack={back} />
    </MantineProvider>,
  );
  await screen.findByText('无文本变更');
  fireEvent.keyDown(screen.getByLabelText('composer'), { key: 'Escape' });
  expect(back).not.toHaveBeenCalled();
  fireEvent.keyDown(document.body, { key: 'Escape' });
  expect(back).toHaveBeenCalledTimes(1);
});
