import { describe, expect, it } from 'vitest';
import { CLIENT_PRINCIPAL_STORAGE_KEY, createClientPrincipal } from '../../src/host/principal';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => {
      data.set(key, value);
    },
  };
}

function counterUUID() {
  let n = 0;
  return () => `uuid-${++n}`;
}

describe('client principal id', () => {
  it('uses a stored id after trimming and never writes', () => {
    const storage = memoryStorage({ [CLIENT_PRINCIPAL_STORAGE_KEY]: '  stored-id \n' });
    const get = createClientPrincipal({ storage: () => storage, randomUUID: counterUUID(), now: () => 0 });
    expect(get()).toBe('stored-id');
    expect(storage.data.get(CLIENT_PRINCIPAL_STORAGE_KEY)).toBe('  stored-id \n');
  });

  it('makes, stores and memoises an id when the stored one is blank; a reload reads it back', () => {
    const storage = memoryStorage({ [CLIENT_PRINCIPAL_STORAGE_KEY]: '   ' });
    const uuid = counterUUID();
    const page1 = createClientPrincipal({ storage: () => storage, randomUUID: uuid, now: () => 0 });
    expect([page1(), page1()]).toEqual(['uuid-1', 'uuid-1']);
    expect(storage.data.get(CLIENT_PRINCIPAL_STORAGE_KEY)).toBe('uuid-1');
    const page2 = createClientPrincipal({ storage: () => storage, randomUUID: uuid, now: () => 0 });
    expect(page2()).toBe('uuid-1');
  });

  it('keeps a memory-only id per page when storage throws', () => {
    const throwing = () => {
      throw new DOMException('denied', 'SecurityError');
    };
    const uuid = counterUUID();
    const page1 = createClientPrincipal({ storage: throwing, randomUUID: uuid, now: () => 0 });
    expect(page1()).toBe(page1());
    const page2 = createClientPrincipal({ storage: throwing, randomUUID: uuid, now: () => 0 });
    expect(page2()).not.toBe(page1());
  });

  it('keeps the id it made when only writing fails', () => {
    const storage = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException('quota', 'QuotaExceededError');
      },
    };
    const get = createClientPrincipal({ storage: () => storage, randomUUID: counterUUID(), now: () => 0 });
    expect([get(), get()]).toEqual(['uuid-1', 'uuid-1']);
  });

  it('falls back to a time-based id without a UUID source', () => {
    const get = createClientPrincipal({ storage: () => memoryStorage(), randomUUID: undefined, now: () => 1_700_000_000_000 });
    expect(get()).toBe(`desktop-${(1_700_000_000_000).toString(36)}`);
  });
});
