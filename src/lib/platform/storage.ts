// The page's local storage behind one guard: a page may have none (a worker, Node), refuse it (blocked storage
// throws on the mere property read), or refuse a write (full, private mode). Every caller then stores for this
// run only rather than failing.

/** What a store reads and writes: the page's storage, or a stand-in a test hands over. */
export type StoredItems = Pick<Storage, 'getItem' | 'setItem'>;

/** The page's local storage, or none where there is none or reaching it throws. */
export function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** The text stored under key, or null when nothing is stored or storage can't be read. */
export function readStored(key: string, storage: Pick<StoredItems, 'getItem'> | undefined = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The value stored under key as JSON, or undefined when nothing is stored, storage can't be read or the text isn't JSON. */
export function readStoredJson(key: string, storage: Pick<StoredItems, 'getItem'> | undefined = pageStorage()): unknown {
  const text = readStored(key, storage);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Stores text under key; false where storage is missing, full or refused, so the value holds for this run only. */
export function writeStored(key: string, text: string, storage: StoredItems | undefined = pageStorage()): boolean {
  if (!storage) return false;
  try {
    storage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}
