// A file back end held in memory for the library tests: host-style paths, the real listing filter and join.
import { joinHostPath, type FileBackend } from '../platform/fileBackends';
import { filterLibraryListing, type LibraryEntry } from '../platform/libraryListing';

export type FileOperation = 'list' | 'read' | 'write' | 'mkdir' | 'rename' | 'exists';

export interface MemoryFiles extends FileBackend {
  /** File path → bytes. */
  readonly files: Map<string, Uint8Array>;
  readonly folders: Set<string>;
  /** An operation named here fails with that text, as the storage's own error would. */
  readonly failing: Partial<Record<FileOperation, string>>;
  /** Every operation as it was called, with its first argument. */
  readonly calls: string[];
}

const parentOf = (path: string): string => {
  const cut = path.lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
};

/** A store whose folders exist as given (each with its parents); files may be added to `files` directly. */
export function memoryFiles(folders: readonly string[] = []): MemoryFiles {
  const backend: MemoryFiles = {
    files: new Map(),
    folders: new Set(['/']),
    failing: {},
    calls: [],
    async list(folder) {
      check('list', folder);
      if (!backend.folders.has(folder)) throw new Error(`failed to read ${folder}: No such file or directory`);
      const entries: LibraryEntry[] = [];
      for (const path of backend.folders) {
        if (path !== folder && parentOf(path) === folder) entries.push({ name: path.slice(folder.length + 1), path, dir: true });
      }
      for (const path of backend.files.keys()) {
        if (parentOf(path) === folder) entries.push({ name: path.slice(path.lastIndexOf('/') + 1), path, dir: false });
      }
      return filterLibraryListing(entries);
    },
    async read(path) {
      check('read', path);
      const bytes = backend.files.get(path);
      if (!bytes) throw new Error(`failed to open ${path}: No such file or directory`);
      return bytes.slice();
    },
    async write(path, bytes) {
      check('write', path);
      if (!backend.folders.has(parentOf(path))) throw new Error(`failed to write ${path}: No such file or directory`);
      backend.files.set(path, bytes.slice());
    },
    async mkdir(path) {
      check('mkdir', path);
      for (let p = path; p !== '/'; p = parentOf(p)) backend.folders.add(p);
    },
    async rename(from, to) {
      check('rename', from);
      const bytes = backend.files.get(from);
      if (!bytes) throw new Error(`failed to rename ${from} to ${to}: No such file or directory`);
      backend.files.delete(from);
      backend.files.set(to, bytes);
    },
    async exists(path) {
      check('exists', path);
      return backend.files.has(path) || backend.folders.has(path);
    },
    join: joinHostPath,
  };
  function check(op: FileOperation, path: string): void {
    backend.calls.push(`${op} ${path}`);
    const failure = backend.failing[op];
    if (failure !== undefined) throw new Error(failure);
  }
  for (const folder of folders) void backend.mkdir(folder);
  backend.calls.length = 0;
  return backend;
}
