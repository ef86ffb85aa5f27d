import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ToolCard } from '../../../src/surfaces/messages/ToolCard';
import type { ToolCallLike } from '../../../src/surfaces/messages/types';

afterEach(cleanup);

describe('shell tool without its output', () => {
  it.each([
    ['with a command (shell trail)', { command: 'npm test' }],
    ['without a command (plain body)', { inputPreview: '{"script":"build.sh"}' }],
  ])('asks for the output once finished and shows it, %s', async (_name, presentation) => {
    const tool: ToolCallLike = { toolCallId: 't1', toolName: 'shell', status: 'done', output: '', presentation };
    const loadOutput = vi.fn(async () => 'fetched full output');
    render(<ToolCard tool={tool} expanded loadOutput={loadOutput} />);
    expect(await screen.findByText('fetched full output')).toBeTruthy();
    expect(loadOutput).toHaveBeenCalledWith('t1');
  });

  it('does not ask while the tool runs or when the output came with it', () => {
    const loadOutput = vi.fn(async () => 'never');
    render(<ToolCard tool={{ toolCallId: 'a', toolName: 'shell', status: 'running', output: '', presentation: {} }} expanded loadOutput={loadOutput} />);
    render(<ToolCard tool={{ toolCallId: 'b', toolName: 'shell', status: 'done', output: 'here already', presentation: {} }} expanded loadOutput={loadOutput} />);
    expect(loadOutput).not.toHaveBeenCalled();
  });
});
