import { describe, expect, it } from 'vitest';
import { gitBranchLabel, readGitDiffSummary, readGitStatus } from '../../src/host/vocabulary/git';
import { createInitialAppState } from '../../src/state/appState';
import { buildPromptInput } from '../../src/state/promptInput';
import {
  effectiveThinkingLevel,
  findModel,
  insertTranscript,
  parseModelKey,
  permissionsWithPreset,
  presetFromPermissions,
  readConfiguredModels,
  searchModels,
  speechConfigured,
} from '../../src/surfaces/composer/toolbar/toolbarLogic';
import { checkoutConfirmation, formatTokens, generationSpeed, ringFigures } from '../../src/surfaces/composer/toolbar/statusFigures';
import { surfaceTarget } from '../../src/surfaces/composer/toolbar/openSurface';
import { applySelection, type ToolbarSelection } from '../../src/surfaces/composer/toolbar/useToolbarSelection';
import { makeHarness } from '../mock/harness';

const configured = {
  providers: [
    {
      id: 'anthro',
      name: 'Anthro',
      protocol: 'messages',
      models: [
        { id: 'big-1', name: 'Big One', contextWindow: 200000, thinkingLevels: ['off', 'low', 'high'], input: ['text', 'image'] },
        { id: 'tiny-1', name: 'Tiny', thinkingLevels: ['off'] },
        { id: 'big-1', name: 'duplicate is dropped' },
        { name: 'no id is dropped' },
      ],
    },
    { id: 'local', displayName: 'Local runner', models: ['qwen::7b', 'llama-3'] },
    { id: 'anthro', name: 'second provider with the same id is dropped', models: ['x'] },
    { id: 'empty', name: 'No models', models: [] },
    'not a provider',
  ],
  defaultProviderId: 'local',
  defaultModelId: 'llama-3',
};

describe('configured models', () => {
  const models = readConfiguredModels(configured);

  it('groups models by provider, dropping duplicates, nameless entries and empty providers', () => {
    expect(models.groups.map((group) => [group.providerName, group.models.map((model) => model.modelId)])).toEqual([
      ['Anthro', ['big-1', 'tiny-1']],
      ['Local runner', ['qwen::7b', 'llama-3']],
    ]);
    // Only a model with a level other than "off" has an effort control.
    expect(findModel(models.groups, 'anthro::big-1')?.thinkingLevels).toEqual(['off', 'low', 'high']);
    expect(findModel(models.groups, 'anthro::tiny-1')?.thinkingLevels).toEqual([]);
    expect(findModel(models.groups, 'anthro::big-1')?.protocol).toBe('messages');
    expect(findModel(models.groups, 'anthro::big-1')?.supportsImages).toBe(true);
    expect(findModel(models.groups, 'anthro::tiny-1')?.supportsImages).toBeUndefined();
    expect(findModel(models.groups, 'local::qwen::7b')?.name).toBe('qwen::7b');
  });

  it('takes the host default when it is listed, else the first model', () => {
    expect(models.defaultKey).toBe('local::llama-3');
    expect(readConfiguredModels({ ...configured, defaultModelId: 'gone' }).defaultKey).toBe('anthro::big-1');
    expect(readConfiguredModels({ providers: [] }).defaultKey).toBeNull();
    expect(readConfiguredModels(null)).toEqual({ groups: [], defaultKey: null });
  });

  it.each([
    ['', ['anthro::big-1', 'anthro::tiny-1', 'local::qwen::7b', 'local::llama-3']],
    ['BIG', ['anthro::big-1']],
    ['runner', ['local::qwen::7b', 'local::llama-3']],
    ['anthro tiny', ['anthro::tiny-1']],
    ['  llama   local ', ['local::llama-3']],
    ['nothing', []],
  ])('search %j finds %j', (query, keys) => {
    const found = searchModels(models.groups, query).flatMap((group) => group.models.map((model) => `${model.providerId}::${model.modelId}`));
    expect(found).toEqual(keys);
  });

  it.each([
    ['openai::gpt-x', { providerId: 'openai', modelId: 'gpt-x' }],
    ['local::qwen::7b', { providerId: 'local', modelId: 'qwen::7b' }],
    ['::model', null],
    ['provider::', null],
    ['no-separator', null],
  ])('model key %j parses to %j', (key, parsed) => {
    expect(parseModelKey(key)).toEqual(parsed);
  });

  it.each([
    ['anthro::big-1', 'high', 'high'],
    ['anthro::big-1', 'medium', undefined],
    ['anthro::big-1', null, undefined],
    ['anthro::tiny-1', 'off', undefined],
    ['missing::model', 'high', undefined],
  ])('with %s the wanted level %j is sent as %j', (key, wanted, sent) => {
    expect(effectiveThinkingLevel(findModel(models.groups, key), wanted)).toBe(sent);
  });
});

describe('run modes', () => {
  it.each([
    [{ mode: 'auto' }, 'auto'],
    [{ mode: 'ask-all' }, 'ask'],
    [{ mode: 'bypass' }, 'yolo'],
    [{ mode: 'unrestricted' }, 'yolo'],
    [{ mode: 'ask-all', preset: 'yolo' }, 'ask'],
    [{ preset: 'auto' }, 'auto'],
    [{ mode: 'unknown', preset: 'bogus' }, 'yolo'],
    [{}, 'yolo'],
    [null, 'yolo'],
  ])('stored permissions %j read as %s', (stored, preset) => {
    expect(presetFromPermissions(stored)).toBe(preset);
  });

  it('saves a preset with its mode and sandbox, keeping the area’s other fields', () => {
    expect(permissionsWithPreset({ mode: 'bypass', preset: 'yolo', rememberProjects: true }, 'ask')).toEqual({ mode: 'ask-all', preset: 'ask', sandbox: 'workspace', rememberProjects: true });
    expect(permissionsWithPreset(undefined, 'auto')).toEqual({ mode: 'auto', preset: 'auto', sandbox: 'workspace' });
    expect(permissionsWithPreset({}, 'yolo')).toEqual({ mode: 'bypass', preset: 'yolo', sandbox: 'none' });
  });
});

describe('the prompt carries the toolbar’s choices', () => {
  const models = readConfiguredModels(configured);
  const selection = (key: string, level: string | null, preset: ToolbarSelection['preset'] = 'ask') =>
    ({ model: findModel(models.groups, key), thinkingLevel: level, preset }) as ToolbarSelection;

  it('sends the model, a supported level and the run mode to the built-in agent', () => {
    const draft = applySelection(selection('anthro::big-1', 'low'), false, { text: 'hi', extra: { orchestrationSchemeId: 'fusion' } });
    const input = buildPromptInput(createInitialAppState(), draft, 'm-1');
    expect(input).toMatchObject({
      text: 'hi',
      model: { providerId: 'anthro', modelId: 'big-1', protocol: 'messages' },
      thinkingLevel: 'low',
      permissionPreset: 'ask',
      orchestrationSchemeId: 'fusion',
    });
  });

  it('leaves out a level the model does not take, and the run mode in a conversation session', () => {
    const draft = applySelection(selection('anthro::tiny-1', 'high'), true, { text: 'hi' });
    expect(draft.thinkingLevel).toBeUndefined();
    expect(draft.extra).toBeUndefined();
    expect(draft.model).toEqual({ providerId: 'anthro', modelId: 'tiny-1', protocol: 'messages' });
  });
});

describe('context ring and stats', () => {
  it('measures the window and the cache hit over all input', () => {
    const usage = { inputTokens: 1000, outputTokens: 500, cacheReadTokens: 3000, cacheWriteTokens: 1000 };
    expect(ringFigures({ tokensUsed: 50000, contextWindow: 200000 }, usage)).toEqual({ ratio: 0.25, used: 50000, window: 200000, sessionTotal: 5500, cacheHit: 0.6 });
  });

  it.each([
    [{ tokensUsed: 300000, contextWindow: 200000 }, 1],
    [{ tokensUsed: 0, contextWindow: 200000 }, 0],
    [{ tokensUsed: 1000 }, null],
    [{ tokensUsed: 1000, contextWindow: 0 }, null],
    [{ contextWindow: 1000 }, null],
  ])('context %j fills the ring to %j', (context, ratio) => {
    expect(ringFigures(context, null).ratio).toBe(ratio);
  });

  it('has no cache hit before any input', () => {
    expect(ringFigures({}, null).cacheHit).toBeNull();
    expect(ringFigures({}, { inputTokens: 0, outputTokens: 10, cacheReadTokens: 0, cacheWriteTokens: 0 }).cacheHit).toBeNull();
  });

  it.each([
    [950, '950'],
    [1000, '1k'],
    [12345, '12.3k'],
    [200000, '200k'],
    [1500000, '1.5M'],
  ])('%d tokens print as %s', (n, shown) => {
    expect(formatTokens(n)).toBe(shown);
  });

  it.each([
    [{ outputTokens: 100, generationMs: 2000 }, 50],
    [{ outputTokens: 100, generationMs: 0 }, null],
    [{ outputTokens: 0, generationMs: 500 }, null],
    [{ outputTokens: 100 }, null],
    [null, null],
  ])('last request %j runs at %j tokens/s', (last, speed) => {
    expect(generationSpeed(last)).toBe(speed);
  });
});

describe('branch checkout confirmation', () => {
  it.each([
    ['feature/x', 'main', 0, { branch: 'feature/x', changedFiles: 0, dirty: false }],
    [' feature/x ', 'main', 3, { branch: 'feature/x', changedFiles: 3, dirty: true }],
    ['main', 'main', 2, null],
    ['  ', 'main', 0, null],
  ])('checking out %j from %s with %d changed files', (target, current, changed, expected) => {
    expect(checkoutConfirmation(target, current, changed)).toEqual(expected);
  });
});

describe('voice transcripts', () => {
  it.each([
    ['', 0, 0, 'hello', 'hello', 5],
    ['say', 3, 3, 'hello', 'say hello', 9],
    ['say ', 4, 4, 'hello', 'say hello', 9],
    ['ab', 1, 1, 'X', 'a X b', 3],
    ['end.', 3, 3, 'here', 'end here.', 8],
    ['keep old text', 5, 8, 'new', 'keep new text', 8],
    ['line\nnext', 5, 5, ' spoken ', 'line\nspoken next', 11],
    ['unchanged', 2, 2, '   ', 'unchanged', 2],
  ])('%j at [%d,%d] with %j gives %j', (text, start, end, transcript, result, caret) => {
    expect(insertTranscript(text, start, end, transcript)).toEqual({ text: result, caret });
  });

  it.each([
    [{ speech: { provider: 'whisper' } }, true],
    [{ speech: { providerId: 'whisper', enabled: true } }, true],
    [{ speech: { provider: 'whisper', enabled: false } }, false],
    [{ speech: {} }, false],
    [{ speech: { provider: '  ' } }, false],
    [null, false],
  ])('speech %j is configured: %s', (config, shown) => {
    expect(speechConfigured(config)).toBe(shown);
  });
});

describe('surfaces the composer opens', () => {
  it.each([
    ['knowledge', undefined, 'notes'],
    ['cards', undefined, 'cards'],
    ['settings', 'mcp', 'settings/mcp'],
    ['settings', undefined, 'settings'],
  ] as const)('%s %s opens %s', (surface, page, target) => {
    expect(surfaceTarget(surface, page)).toBe(target);
  });
});
describe('the mock host feeds the toolbar', () => {
  it('lists its own models first and records the model a prompt ran with', async () => {
    const h = makeHarness();
    const models = readConfiguredModels(await h.call('models/configured'));
    expect(models.groups.map((group) => group.providerId)).toEqual(['mock', 'mock-lab']);
    expect(models.defaultKey).toBe('mock::mock-large');
    const sessionId = await h.createSession();
    await h.call('session/prompt', { sessionId, input: { text: 'hi', model: { providerId: 'mock-lab', modelId: 'lab-vision-1' }, thinkingLevel: 'high', permissionPreset: 'auto' } });
    expect(h.backend.diagnostics().lastRunOptions).toEqual({ model: { providerId: 'mock-lab', modelId: 'lab-vision-1' }, thinkingLevel: 'high', permissionPreset: 'auto' });
    h.clock.runAll();
    const usage = await h.call<{ requests: number; cacheWriteTokens: number; lastRequest: unknown }>('usage/get-session', { sessionId });
    expect(usage.requests).toBeGreaterThan(0);
    expect(usage.cacheWriteTokens).toBeGreaterThan(0);
    expect(generationSpeed(usage.lastRequest)).toBe(50);
  });

  it('answers git in the vocabulary shapes and refuses a checkout over uncommitted changes until they are stashed', async () => {
    const h = makeHarness();
    const projectPath = '~/.tavro/workspace';
    const status = readGitStatus(await h.call('git/status', { projectPath }));
    expect(status).toMatchObject({ isRepository: true, branch: { currentBranch: 'main', isDetached: false, dirty: true } });
    expect(status.changedFiles.map((f) => [f.path, f.status, f.staged, f.unstaged])).toEqual([
      ['README.md', 'modified', false, true],
      ['src/app.ts', 'modified', false, true],
    ]);
    expect(readGitDiffSummary(await h.call('git/diff-summary', { projectPath }))).toMatchObject({ totalAdditions: 5, totalDeletions: 0 });
    await expect(h.call('git/checkout', { input: { projectPath, branch: 'feature/composer-toolbar' } })).rejects.toThrow(/ref is required/);
    await expect(h.call('git/checkout', { input: { projectPath, ref: 'feature/composer-toolbar' } })).rejects.toThrow(/uncommitted changes/);
    await h.call('git/stash', { input: { projectPath } });
    const switched = readGitStatus(await h.call('git/checkout', { input: { projectPath, ref: 'feature/composer-toolbar' } }));
    expect(switched.branch).toMatchObject({ currentBranch: 'feature/composer-toolbar', dirty: false });
    await h.call('git/stash', { input: { projectPath, pop: true } });
    // An empty path list stages everything.
    const staged = readGitStatus(await h.call('git/stage', { input: { projectPath, paths: [] } }));
    expect(staged.changedFiles.every((f) => f.staged && !f.unstaged)).toBe(true);
  });

  it.each([
    ['a branch', { currentBranch: 'main', isDetached: false, headCommit: 'abc' }, 'main'],
    ['a detached head', { currentBranch: null, isDetached: true, headCommit: '0123456789abcdef' }, 'detached @ 0123456'],
    ['no branch at all', {}, 'unknown'],
  ])('names %s for the branch chip', (_name, branch, label) => {
    expect(gitBranchLabel(readGitStatus({ repository: { isRepository: true }, branch }).branch)).toBe(label);
  });
});
