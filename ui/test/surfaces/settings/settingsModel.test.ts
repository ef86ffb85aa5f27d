import { describe, expect, it } from 'vitest';
import { areasFromForm, parseField, type AreaField } from '../../../src/surfaces/settings/areaFields';
import { normalizeHostConfig } from '../../../src/surfaces/settings/hostConfig';
import { filterSettingsNav, resolveSettingsPage } from '../../../src/surfaces/settings/pages';
import { text } from '../../../src/surfaces/text';

describe('settings pages', () => {
  it.each([
    ['pets', 'general'],
    ['appearance', 'general'],
    ['skills', 'extensions'],
    ['mcp', 'extensions'],
    ['automation', 'agent'],
    ['agents', 'agent'],
    ['vision', 'models'],
    ['artifact-playground', 'artifact'],
    ['runtime', 'session'],
    ['agent-backends', 'agent-backends'],
    ['no-such-page', 'general'],
    [null, 'general'],
  ])('%s opens %s', (id, page) => {
    expect(resolveSettingsPage(id)).toBe(page);
  });

  it('search matches either language and never lists the hidden page', () => {
    const pages = (query: string) => filterSettingsNav(query, 'en').flatMap(({ pages }) => pages.map((p) => p.id));
    expect(pages('')).not.toContain('agent');
    expect(pages('')).toHaveLength(17);
    expect(pages('搜索')).toEqual(['web', 'code-search']);
    expect(pages('web fetch')).toEqual(['web']);
    expect(pages('zzz')).toEqual([]);
  });
});

describe('host configuration', () => {
  it('fills missing areas, lays stored fields over the defaults and keeps values in range', () => {
    const config = normalizeHostConfig({ hostMode: 'weird', web: { searchMaxResults: 3 }, session: {}, execution: { maxConcurrentRuns: 40, minAvailableMemoryMiB: -5 } });
    expect(config.hostMode).toBe('sdk');
    expect(config.web).toMatchObject({ searchMaxResults: 3, searchRoutePolicy: 'native-first', fetchMaxBytes: 65_536 });
    expect(config.session).toEqual({ idleTtlSeconds: 600, maxIdleRuntimes: 2 });
    expect(config.execution).toEqual({ maxConcurrentRuns: 8, minAvailableMemoryMiB: 0 });
    expect(config.permissions).toEqual({ mode: 'bypass', preset: 'yolo' });
    expect(normalizeHostConfig({ hostMode: 'rpc' }).hostMode).toBe('rpc');
  });

  it('gives the sessions and runtime page its defaults when the host keeps none of its areas', () => {
    const config = normalizeHostConfig({});
    expect(config.session).toEqual({ idleTtlSeconds: 600, maxIdleRuntimes: 2 });
    expect(config.process).toEqual({ enabled: true, maxProcesses: 8, killOnSessionEnd: false, killOnHostDispose: true });
    expect(config.execution).toEqual({ maxConcurrentRuns: 8, minAvailableMemoryMiB: 2_048 });
    expect(config.compaction).toEqual({ autoEnabledDefault: true, writeTranscriptNote: false });
    expect(config.automation).toEqual({ enabled: false, cronEnabled: false, hooksEnabled: false });
    expect(config.walkthrough).toMatchObject({ enabled: true, autoGenerate: false, mode: 'default', concisePrompt: expect.stringMatching(/\S/), custom: { model: null, prompt: expect.stringMatching(/\S/) } });
    // A host that keeps only the custom model still gives the form the template.
    expect(normalizeHostConfig({ walkthrough: { custom: { model: 'm1' } } }).walkthrough).toMatchObject({ mode: 'default', custom: { model: 'm1', prompt: expect.stringMatching(/\S/) } });
  });
});

describe('area forms', () => {
  const runs: AreaField = { domain: 'execution', key: 'maxConcurrentRuns', kind: 'int', label: text('', ''), min: 1, max: 8 };
  it.each([
    ['4', { ok: true, value: 4 }],
    [' 8 ', { ok: true, value: 8 }],
    ['9', { ok: false }],
    ['0', { ok: false }],
    ['2.5', { ok: false }],
    ['', { ok: false }],
  ])('a whole number field reads %j', (raw, expected) => {
    expect(parseField(runs, raw)).toMatchObject(expected);
  });

  it('saves each edited area with the fields the form does not show kept, and nothing when a field is bad', () => {
    const list: AreaField = { domain: 'codeSearch', key: 'excludePaths', kind: 'list', label: text('', '') };
    const current = (domain: string) => (domain === 'execution' ? { maxConcurrentRuns: 8, minAvailableMemoryMiB: 1024 } : { enabled: true });
    expect(areasFromForm([runs, list], { 'execution.maxConcurrentRuns': '2', 'codeSearch.excludePaths': ' dist \n\nbuild' }, current)).toEqual({
      wanted: { execution: { maxConcurrentRuns: 2, minAvailableMemoryMiB: 1024 }, codeSearch: { enabled: true, excludePaths: ['dist', 'build'] } },
      errors: {},
    });
    // A list of records the form cannot edit line by line comes back untouched when left as shown.
    const sources: AreaField = { domain: 'marketplace', key: 'skillSources', kind: 'list', label: text('', '') };
    const records = [{ id: 'static' }, 'extra'];
    const kept = areasFromForm([sources], { 'marketplace.skillSources': '{"id":"static"}\nextra' }, () => ({ skillSources: records }));
    expect(kept.wanted).toEqual({ marketplace: { skillSources: records } });
    // Nested fields ("custom.model") edit inside their record; a model of none left empty stays none.
    const model: AreaField = { domain: 'walkthrough', key: 'custom.model', kind: 'text', label: text('', '') };
    const walkthrough = { mode: 'custom', custom: { model: null, prompt: 'p' } };
    expect(areasFromForm([model], { 'walkthrough.custom.model': '' }, () => walkthrough).wanted).toEqual({ walkthrough });
    expect(areasFromForm([model], { 'walkthrough.custom.model': ' m2 ' }, () => walkthrough).wanted).toEqual({ walkthrough: { mode: 'custom', custom: { model: 'm2', prompt: 'p' } } });
    expect(walkthrough.custom.model).toBeNull();
    const bad = areasFromForm([runs], { 'execution.maxConcurrentRuns': 'x' }, current);
    expect(Object.keys(bad.errors)).toEqual(['execution.maxConcurrentRuns']);
    expect(bad.wanted).toEqual({});
  });
});
