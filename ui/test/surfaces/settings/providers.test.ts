import { describe, expect, it } from 'vitest';
import { checkProvider, readProviders, storedProviders, type ProviderEntry } from '../../../src/surfaces/modelSettings/providers';

const entry = (patch: Partial<ProviderEntry>): ProviderEntry => ({ id: 'acme', name: 'Acme', protocol: 'openai-compatible', baseUrl: 'https://api.acme.test/v1', models: [], ...patch });

describe('provider checks', () => {
  it.each([
    [{}, {}],
    [{ id: '' }, { id: 'idRequired' }],
    [{ id: 'Acme' }, { id: 'idFormat' }],
    [{ id: '-acme' }, { id: 'idFormat' }],
    [{ id: 'taken' }, { id: 'idTaken' }],
    [{ baseUrl: '' }, { baseUrl: 'urlRequired' }],
    [{ baseUrl: 'api.acme.test' }, { baseUrl: 'urlFormat' }],
    [{ baseUrl: 'file:///etc/passwd' }, { baseUrl: 'urlFormat' }],
    [{ baseUrl: 'http://127.0.0.1:11434' }, {}],
  ])('%j → %j', (patch, problems) => {
    expect(checkProvider(entry(patch), [entry({ id: 'taken' })])).toEqual(problems);
  });
});

describe('stored provider list', () => {
  it('reads leniently, drops entries without an id and duplicates, and never stores a key', () => {
    const read = readProviders([
      { id: 'a', protocol: 'anthropic', baseUrl: 'https://a.test', models: ['m1', { id: 'm2' }, 3], apiKey: 'leak' },
      { id: 'a', name: 'dup' },
      { name: 'no id' },
      'junk',
      { id: 'b', protocol: 'weird' },
    ]);
    expect(read).toEqual([
      { id: 'a', name: 'a', protocol: 'anthropic', baseUrl: 'https://a.test', models: ['m1', 'm2'] },
      { id: 'b', name: 'b', protocol: 'openai-compatible', baseUrl: '', models: [] },
    ]);
    expect(JSON.stringify(storedProviders(read))).not.toContain('leak');
    expect(readProviders(null)).toEqual([]);
  });
});
