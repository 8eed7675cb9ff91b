// The three kinds of file storage a library root can live in: host folders, the plugin host, the browser.
import { base64ToBytes, bytesToBase64 } from './base64';
import { filterLibraryListing, type LibraryEntry } from './libraryListing';
import { checkChildName, isChildName } from './pathNames';
import { pluginRequest } from './pluginHost';

/** File access of one kind of storage; every failure carries the storage's own error text. */
export interface FileBackend {
  list(folder: string): Promise<LibraryEntry[]>;
  read(path: string): Promise<Uint8Array>;
  /** Creates or replaces the file. */
  write(path: string, bytes: Uint8Array): Promise<void>;
  /** Creates missing parents too; an existing folder is no error. */
  mkdir(path: string): Promise<void>;
  rename(from: string, to: string): Promise<void>;
  exists(path: string): Promise<boolean>;
  join(folder: string, name: string): string;
}

/** A host path joined with one entry name, in the folder's own separator style. */
export function joinHostPath(folder: string, name: string): string {
  checkChildName(name);
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

// The file-system service is loaded when a library first touches a host folder, not at start.
const hostFs = async () => (await import('./hostServices')).fs;

export const desktopFiles: FileBackend = {
  async list(folder) {
    const entries = await (await hostFs()).readDir(folder);
    // A name with a backslash is legal on Linux but a separator on Windows; such an entry cannot be
    // addressed safely everywhere, so it is left out rather than failing the whole listing.
    return filterLibraryListing(
      entries
        .filter((e) => isChildName(e.name))
        .map((e) => ({ name: e.name, path: joinHostPath(folder, e.name), dir: e.isDirectory })),
    );
  },
  read: async (path) => (await hostFs()).readFile(path),
  write: async (path, bytes) => (await hostFs()).writeFile(path, bytes),
  mkdir: async (path) => (await hostFs()).mkdir(path, { recursive: true }),
  rename: async (from, to) => (await hostFs()).rename(from, to),
  exists: async (path) => (await hostFs()).exists(path),
  join: joinHostPath,
};

function checkListing(value: unknown): LibraryEntry[] {
  const ok =
    Array.isArray(value) &&
    value.every(
      (e) =>
        typeof e === 'object' && e !== null && typeof e.name === 'string' && typeof e.path === 'string' && typeof e.dir === 'boolean',
    );
  if (!ok) throw new Error('The plugin host answered the folder listing with something that is not a list of entries');
  return (value as LibraryEntry[]).map(({ name, path, dir }) => ({ name, path, dir }));
}

export const pluginHostFiles: FileBackend = {
  list: async (path) => filterLibraryListing(checkListing(await pluginRequest({ type: 'files', op: 'list', path }))),
  async read(path) {
    const data = await pluginRequest({ type: 'files', op: 'read', path });
    if (typeof data !== 'string') throw new Error(`The plugin host sent no data for ${path}`);
    return base64ToBytes(data);
  },
  write: async (path, bytes) => {
    await pluginRequest({ type: 'files', op: 'write', path, data: bytesToBase64(bytes) });
  },
  mkdir: async (path) => {
    await pluginRequest({ type: 'files', op: 'mkdir', path });
  },
  rename: async (path, to) => {
    await pluginRequest({ type: 'files', op: 'rename', path, to });
  },
  exists: async (path) => (await pluginRequest({ type: 'files', op: 'exists', path })) as boolean,
  join: joinHostPath,
};

/** A browser library path joined with one entry name; the library's top is the empty path. */
export function joinBrowserPath(folder: string, name: string): string {
  checkChildName(name);
  return folder === '' ? name : `${folder}/${name}`;
}

function splitBrowserPath(path: string): { parent: string; name: string } {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? { parent: '', name: path } : { parent: path.slice(0, cut), name: path.slice(cut + 1) };
}

// Empty segments are skipped when a path is resolved, so "a//b.wav" names the same file as "a/b.wav".
const sameBrowserPath = (a: string, b: string): boolean =>
  a.split('/').filter(Boolean).join('/') === b.split('/').filter(Boolean).join('/');

// A surrogate half without its partner: the storage would store U+FFFD in its place, so the name read back
// would not be the name written.
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/**
 * Refuses a path the storage would misread or refuse before anything is made: "." and ".." are not names there,
 * a NUL is cut off by it (so "nul\u0000.wav" would land as "nul"), it refuses a backslash in a name, turns a lone
 * surrogate into U+FFFD, and a file needs a name after its last "/". Every part is checked first, so a refused
 * path leaves no folders behind.
 */
function checkBrowserPath(path: string, file: boolean): void {
  const segments = path.split('/');
  const bad =
    segments.some((s) => s === '.' || s === '..' || s.includes('\0') || s.includes('\\') || loneSurrogate.test(s)) ||
    (file && segments[segments.length - 1] === '');
  if (bad) throw new Error(`Can’t use “${path}” as a file path in the browser’s storage`);
}

async function browserFolder(path: string, create: boolean): Promise<FileSystemDirectoryHandle> {
  let folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('library', { create: true });
  for (const segment of path.split('/')) {
    if (segment !== '') folder = await folder.getDirectoryHandle(segment, { create });
  }
  return folder;
}

async function browserWrite(path: string, bytes: Uint8Array): Promise<void> {
  checkBrowserPath(path, true);
  const { parent, name } = splitBrowserPath(path);
  const file = await (await browserFolder(parent, true)).getFileHandle(name, { create: true });
  const writable = await file.createWritable();
  try {
    await writable.write(bytes as Uint8Array<ArrayBuffer>);
  } catch (e) {
    await writable.abort().catch(() => {});
    throw e;
  }
  await writable.close();
}

async function browserRead(path: string): Promise<Uint8Array> {
  const { parent, name } = splitBrowserPath(path);
  const file = await (await (await browserFolder(parent, false)).getFileHandle(name)).getFile();
  return new Uint8Array(await file.arrayBuffer());
}

export const browserFiles: FileBackend = {
  async list(path) {
    const folder = await browserFolder(path, false);
    const entries: LibraryEntry[] = [];
    // The DOM typings here lack the folder's async iteration, which every browser with this storage has.
    const listing = folder as unknown as { entries(): AsyncIterable<[string, FileSystemHandle]> };
    for await (const [name, handle] of listing.entries()) {
      if (isChildName(name)) entries.push({ name, path: joinBrowserPath(path, name), dir: handle.kind === 'directory' });
    }
    return filterLibraryListing(entries);
  },
  read: browserRead,
  write: browserWrite,
  mkdir: async (path) => {
    checkBrowserPath(path, false);
    await browserFolder(path, true);
  },
  async rename(from, to) {
    // The storage has no rename of its own: copy, then remove, so it serves files only. Renaming a
    // file to itself would copy it onto itself and then delete it.
    checkBrowserPath(from, true);
    checkBrowserPath(to, true);
    if (sameBrowserPath(from, to)) return;
    await browserWrite(to, await browserRead(from));
    const { parent, name } = splitBrowserPath(from);
    await (await browserFolder(parent, false)).removeEntry(name);
  },
  async exists(path) {
    const { parent, name } = splitBrowserPath(path);
    try {
      const folder = await browserFolder(parent, false);
      try {
        await folder.getFileHandle(name);
        return true;
      } catch {
        await folder.getDirectoryHandle(name);
        return true;
      }
    } catch {
      return false;
    }
  },
  join: joinBrowserPath,
};
