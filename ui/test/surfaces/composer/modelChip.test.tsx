import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { composerTexts } from '../../../src/surfaces/composer/composer.i18n';
import { modelChip } from '../../../src/surfaces/composer/toolbar/ModelPicker';
import type { ToolbarSelection } from '../../../src/surfaces/composer/toolbar/useToolbarSelection';
import { fill, type SurfaceText } from '../../../src/surfaces/text';

const t: SurfaceText<keyof typeof composerTexts> = (key, params) => fill(composerTexts[key], 'zh-CN', params);

describe('the model chip', () => {
  it.each([
    ['before the host has listed its models', { modelsKnown: false, model: undefined }, '正在读取模型…'],
    ['when the host lists none', { modelsKnown: true, model: undefined }, '还没有配置模型'],
    ['with a model chosen', { modelsKnown: true, model: { name: 'Mock Large' } }, 'Mock Large'],
  ])('names what it knows %s', (_when, selection, label) => {
    const { container, unmount } = render(modelChip({ t, selection: { thinkingLevel: null, ...selection } as unknown as ToolbarSelection }, () => {}));
    expect(container.querySelector('[data-testid="composer-model"]')?.textContent).toBe(`${label} ▾`);
    unmount();
  });
});
