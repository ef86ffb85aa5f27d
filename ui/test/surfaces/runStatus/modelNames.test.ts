import { describe, expect, it } from 'vitest';
import { modelChain, modelDisplayName } from '../../../src/surfaces/runStatus/format';

describe('model display names', () => {
  it.each([
    // path prefix, date stamps and channel words in either order
    ['anthropic/claude-sonnet-4-5-20250929', 'Sonnet 4.5'],
    ['claude-3-5-haiku-20241022-latest', 'Haiku 3.5'],
    ['claude-3.7-sonnet', 'Sonnet 3.7'],
    ['claude-opus-4-1', 'Opus 4.1'],
    ['gpt-4o-2024-08-06', 'GPT-4o'],
    ['gpt-4-0613', 'GPT-4'],
    ['gemini-2.0-flash-exp', 'Gemini 2.0 Flash'],
    ['gemini-1.5-pro-preview-05-14', 'Gemini 1.5 Pro'],
    ['gemini-2-flash-8b', 'Gemini 2.0 Flash 8b'],
    ['models/gemini-2.5-pro', 'Gemini 2.5 Pro'],
    ['deepseek-chat-v2', 'DeepSeek V3'],
    ['deepseek-reasoner', 'DeepSeek R1'],
    ['deepseek-r1-distill-llama-70b', 'DeepSeek R1 Distill Llama 70b'],
    ['deepseek-v3-1', 'DeepSeek V3.1'],
    ['deepseek-v2.5', 'DeepSeek V2.5'],
    ['openai-gpt-4-1-mini', 'GPT-4.1-mini'],
    ['gpt-4o-mini', 'GPT-4o mini'],
    ['gpt-5', 'GPT-5'],
    ['o3-mini', 'o3-mini'],
    ['o1', 'o1'],
    ['qwen-2-5-coder', 'Qwen 2.5 Coder'],
    ['qwen2-5', 'Qwen2.5'],
    ['google-gemma-3-27b', 'Gemma 3 27b'],
    ['mock-large', 'Mock Large'],
    ['llama_3_1_70b', 'Llama 3.1 70b'],
  ])('%s → %s', (id, name) => expect(modelDisplayName(id)).toBe(name));
});

describe('model chain of a turn', () => {
  it.each([
    [['A'], 'A'],
    [['A', 'A', null], 'A'],
    [['A', 'B', 'B'], 'A → B'],
    [['A', 'B', 'C', 'D'], 'A → … → D'],
    [[], null],
  ] as const)('%j → %s', (names, chain) => expect(modelChain([...names])).toBe(chain));
});
