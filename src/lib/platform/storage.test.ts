// The storage guard on the ways a page's storage fails: absent, refused on access, refused on use.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { pageStorage, readStored, readStoredJson, writeStored } from './storage';

afterEach(() => vi.unstubAllGlobals());

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  } as unknown as Storage;
}

const failing = (what: string) => () => {
  throw new DOMException(what, 'SecurityError');
};

describe('page storage', () => {
  it('reads back what it stored', () => {
    vi.stubGlobal('localStorage', memoryStorage());
    expect(readStored('k')).toBe(null);
    expect(writeStored('k', 'v')).toBe(true);
    expect(readStored('k')).toBe('v');
  });

  it.each([
    ['no storage at all', () => vi.stubGlobal('localStorage', undefined)],
    [
      'storage that throws on the mere access',
      () => Object.defineProperty(globalThis, 'localStorage', { configurable: true, get: failing('blocked') }),
    ],
    ['storage that refuses every call', () => vi.stubGlobal('localStorage', { getItem: failing('read'), setItem: failing('full') })],
  ])('with %s, reads nothing and stores for this run only, without throwing', (_name, arrange) => {
    const before = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
    try {
      arrange();
      expect(readStored('k')).toBe(null);
      expect(writeStored('k', 'v')).toBe(false);
    } finally {
      if (before) Object.defineProperty(globalThis, 'localStorage', before);
      else delete (globalThis as { localStorage?: Storage }).localStorage;
    }
  });
});

describe('stored JSON', () => {
  it.each([
    ['nothing stored', null, undefined],
    ['text that is not JSON', '{"roots": [', undefined],
    ['a stored list', '[1,2]', [1, 2]],
    ['a stored null', 'null', null],
  ])('%s reads as the value or as undefined, never throwing', (_name, stored, value) => {
    const storage = memoryStorage();
    if (stored !== null) storage.setItem('k', stored);
    expect(readStoredJson('k', storage)).toEqual(value);
  });

  it('reads as undefined where the storage refuses the read', () => {
    expect(readStoredJson('k', { getItem: failing('read') })).toBeUndefined();
  });
});
