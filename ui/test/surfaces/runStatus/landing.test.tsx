import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../../../src/state/types';
import { AssistantHeader } from '../../../src/surfaces/runStatus/AssistantChrome';
import { engineCards } from '../../../src/surfaces/runStatus/emptyStage';
import { EmptyStageLanding } from '../../../src/surfaces/runStatus/EmptyStageLanding';

afterEach(cleanup);

describe('landing engine choice', () => {
  it('offers a radio group of engines with badges, choosing and configuring separately', () => {
    const onSelect = vi.fn();
    const onConfigure = vi.fn();
    const engines = engineCards([
      { agentId: 'zeph', builtIn: true, state: 'ready' },
      { agentId: 'ext', name: 'Orbit', state: 'needs-login' },
    ]);
    render(<EmptyStageLanding recent={[]} total={0} onOpen={() => undefined} engines={engines} selectedEngine="zeph" onSelectEngine={onSelect} onConfigureEngine={onConfigure} />);
    screen.getByRole('radiogroup', { name: '选择会话引擎' });
    const radios = screen.getAllByRole('radio');
    expect(radios.map((radio) => [radio.textContent, radio.getAttribute('aria-checked')])).toEqual([
      ['tavro 会话内置', 'true'],
      ['Orbit 会话未登录配置环境 →', 'false'],
    ]);
    fireEvent.click(screen.getByText('配置环境 →'));
    expect(onConfigure).toHaveBeenCalledWith('ext');
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.keyDown(radios[0]!, { key: 'ArrowRight' });
    expect(onSelect).toHaveBeenCalledWith('ext');
  });

  it('shows no engine choice with only the built-in engine', () => {
    render(<EmptyStageLanding recent={[]} total={0} onOpen={() => undefined} engines={engineCards([{ agentId: 'zeph', state: 'ready' }])} />);
    expect(screen.queryByRole('radiogroup')).toBeNull();
    expect(screen.getByText('研墨起笔')).toBeTruthy();
  });
});

describe('assistant header', () => {
  const reply = (id: string, modelId: string): ChatMessage => ({
    id, role: 'assistant', text: 'ok', thinking: '', tools: [], attachments: [], status: 'done', createdAt: '2026-01-01T08:05:00', model: { providerId: 'anthropic', modelId },
  });
  it('names the model chain of the turn with its provider and time', () => {
    const messages = [reply('a', 'claude-sonnet-4-5-20250929'), reply('b', 'gpt-4o-2024-08-06')];
    render(<AssistantHeader message={messages[0]!} turnMessages={messages} />);
    const header = screen.getByTestId('assistant-header');
    expect(header.textContent).toBe('Sonnet 4.5 → GPT-4oanthropic08:05');
  });
});
