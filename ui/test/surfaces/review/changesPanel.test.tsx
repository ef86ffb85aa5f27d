import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import type { HostClientPort } from '../../../src/state/hostPort';
import { ChangesPanel } from '../../../src/surfaces/review/ChangesPanel';
import { makeHarness } from '../../mock/harness';

// Mantine's provider reads the colour scheme through matchMedia, which jsdom does not have.
window.matchMedia ??= ((media: string) => ({ matches: false, media, onchange: null, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false })) as unknown as typeof window.matchMedia;

afterEach(cleanup);

async function mockHost(root: string): Promise<HostClientPort> {
  const { backend, call } = makeHarness();
  await call('project/open', { path: root });
  let n = 0;
  return {
    request: (command: { type: string }) => backend.handle({ ...command, id: `c${++n}` }),
    subscribe: () => () => {},
    isReady: () => true,
    getTransport: () => 'mock',
    supportsCommand: () => true,
  } as unknown as HostClientPort;
}

const panel = (client: HostClientPort, projectPath: string) => (
  <MantineProvider>
    <ChangesPanel client={client} projectPath={projectPath} />
  </MantineProvider>
);

it('keeps a half-written commit message when the panel closes and opens again, per project', async () => {
  const client = await mockHost('/work/demo');
  const first = render(panel(client, '/work/demo'));
  fireEvent.change(await screen.findByLabelText('输入提交信息…'), { target: { value: 'Log the ready state' } });
  first.unmount();

  render(panel(client, '/work/demo'));
  expect(((await screen.findByLabelText('输入提交信息…')) as HTMLInputElement).value).toBe('Log the ready state');
  cleanup();

  const other = await mockHost('/work/other');
  render(panel(other, '/work/other'));
  expect(((await screen.findByLabelText('输入提交信息…')) as HTMLInputElement).value).toBe('');
});
