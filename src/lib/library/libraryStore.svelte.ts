// The library: the persisted root folders, each folder's listing with its loading and error state, and the
// file operations inside the roots, each through the file back end of its root.
//
// Everything runs on the page's main thread; file operations are awaited and may overlap. Each listing writes
// only its own folder key, so the last listing of a folder to finish wins.
import { pageStorage, readStoredJson, writeStored, type StoredItems } from '../platform/storage';
import type { LibraryLocation } from '../document/libraryLocation';
import { browserFiles, desktopFiles, pluginHostFiles, type FileBackend } from '../platform/fileBackends';
import type { LibraryEntry } from '../platform/libraryListing';
import { isIPad, isIPadPlugin, isNativeShell, isPluginHost } from '../platform/platform';
import { pluginChooseFolder, type PluginFolder } from '../platform/pluginHost';
import { randomUuid } from '../shell/telemetry.svelte';
import { cleanFileName, rootNameOf, splitFilePath } from './libraryPaths';

export type { LibraryLocation } from '../document/libraryLocation';
export { sameLocation } from '../document/libraryLocation';
export type { LibraryEntry } from '../platform/libraryListing';
export { filterLibraryListing, libraryFilePattern } from '../platform/libraryListing';

export interface LibraryRoot {
  /** A random UUID for a folder the user added; "browser" for the browser library; "device" for the device folder. */
  id: string;
  name: string;
  kind: 'folder' | 'browser';
  /** As the root's back end uses it: absolute in the desktop shell, "" for the browser root. */
  path: string;
}

export const rootsStorageKey = 'lumatrope.library.roots';
export const browserRootId = 'browser';
export const deviceRootId = 'device';
export const addFolderTitle = 'Add a wavetable folder';
export const libraryUnavailableMessage = 'That library folder is no longer available.';
export const enterNameMessage = 'Enter a name.';
export const alreadyAFileMessage = (name: string) => `There's already a file called ${name} here.`;
export const notAFolderNameMessage = (name: string) => `“${name}” can’t be the name of a folder.`;

const browserRoot: LibraryRoot = { id: browserRootId, name: 'Browser library', kind: 'browser', path: '' };
const iPadRootName = 'On My iPad';

/** What the store needs from where the page runs; the page's own is `pageLibraryEnvironment`. */
export interface LibraryEnvironment {
  nativeShell: boolean;
  pluginHost: boolean;
  iPad: boolean;
  iPadPlugin: boolean;
  files: { desktop: FileBackend; pluginHost: FileBackend; browser: FileBackend };
  /** Undefined where the page's storage cannot be reached at all. */
  storage(): StoredItems | undefined;
  /** The host's folder dialog, which grants the chosen folder to the file service; null when cancelled. */
  chooseHostFolder(title: string): Promise<string | null>;
  pluginChooseFolder(choose: boolean): Promise<PluginFolder | null>;
  documentsFolder(): Promise<string>;
  randomUuid(): string;
}

// The host's services are loaded when the library first needs one, not at start.
const hostServices = () => import('../platform/hostServices');

export const pageLibraryEnvironment: LibraryEnvironment = {
  nativeShell: isNativeShell,
  pluginHost: isPluginHost,
  iPad: isIPad,
  iPadPlugin: isIPadPlugin,
  files: { desktop: desktopFiles, pluginHost: pluginHostFiles, browser: browserFiles },
  storage: pageStorage,
  chooseHostFolder: async (title) => (await hostServices()).dialog.open({ directory: true, recursive: true, title }),
  pluginChooseFolder,
  documentsFolder: async () => (await hostServices()).path.documentDir(),
  randomUuid,
};

const isRoot = (value: unknown): value is LibraryRoot => {
  if (typeof value !== 'object' || value === null) return false;
  const r = value as Record<string, unknown>;
  return (
    typeof r.id === 'string' &&
    typeof r.name === 'string' &&
    (r.kind === 'folder' || r.kind === 'browser') &&
    typeof r.path === 'string'
  );
};

/** The stored roots, or the default for where the page runs when none are stored or they cannot be read. */
function readRoots(env: LibraryEnvironment): LibraryRoot[] {
  const parsed = readStoredJson(rootsStorageKey, env.storage());
  if (Array.isArray(parsed) && parsed.length > 0 && parsed.every(isRoot)) return parsed;
  return env.nativeShell || env.pluginHost ? [] : [browserRoot];
}

const without = <T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> => {
  const rest = { ...record };
  delete rest[key];
  return rest;
};

export class LibraryStore {
  /** In the order added; the device root always first. */
  roots: readonly LibraryRoot[] = $state.raw([]);
  /** Folder key → the entries last read there. */
  children: Readonly<Record<string, readonly LibraryEntry[]>> = $state.raw({});
  /** Folder key → open or closed; a key never set has not been seen yet. */
  expanded: Readonly<Record<string, boolean>> = $state.raw({});
  /** Folder key → true while a listing of it runs. */
  loading: Readonly<Record<string, boolean>> = $state.raw({});
  /** Folder key → the error text of its last failed listing. */
  errors: Readonly<Record<string, string>> = $state.raw({});
  /** The folder row last clicked; it only marks that row. */
  selectedFolder: LibraryLocation | null = $state.raw(null);

  readonly #env: LibraryEnvironment;
  /** Every folder listed so far, for `refresh`. */
  readonly #listed = new Map<string, LibraryLocation>();
  /** How many listings of each folder run, so that the first to finish does not clear the mark of another. */
  readonly #running = new Map<string, number>();
  /** Path → id of the folder roots removed in this run. */
  readonly #removedIds = new Map<string, string>();

  constructor(env: LibraryEnvironment) {
    this.#env = env;
    this.roots = readRoots(env);
  }

  backend(root: LibraryRoot): FileBackend {
    if (root.kind === 'browser') return this.#env.files.browser;
    return this.#env.pluginHost ? this.#env.files.pluginHost : this.#env.files.desktop;
  }

  root(id: string): LibraryRoot | undefined {
    return this.roots.find((r) => r.id === id);
  }

  key(rootId: string, path: string): string {
    return `${rootId}:${path}`;
  }

  /** Lists one folder; a failure becomes the folder's error and an empty listing, never a rejection. */
  async load(rootId: string, path: string): Promise<void> {
    const root = this.root(rootId);
    if (!root) return;
    const key = this.key(rootId, path);
    this.#listed.set(key, { rootId, path });
    this.#running.set(key, (this.#running.get(key) ?? 0) + 1);
    this.loading = { ...this.loading, [key]: true };
    try {
      const entries = await this.backend(root).list(path);
      this.children = { ...this.children, [key]: entries };
      this.errors = without(this.errors, key);
    } catch (error) {
      this.errors = { ...this.errors, [key]: error instanceof Error ? error.message : String(error) };
      this.children = { ...this.children, [key]: [] };
    } finally {
      const left = (this.#running.get(key) ?? 1) - 1;
      if (left > 0) {
        this.#running.set(key, left);
      } else {
        this.#running.delete(key);
        this.loading = without(this.loading, key);
      }
    }
  }

  /** Marks a folder row open or closed without listing it. */
  setExpanded(rootId: string, path: string, open: boolean): void {
    this.expanded = { ...this.expanded, [this.key(rootId, path)]: open };
  }

  /** Opens or closes a folder row; a folder opened for the first time is listed. */
  async toggle(rootId: string, path: string): Promise<void> {
    const key = this.key(rootId, path);
    const open = !this.expanded[key];
    this.setExpanded(rootId, path, open);
    if (open && !(key in this.children)) await this.load(rootId, path);
  }

  /** Lists every folder listed so far again, all at once. */
  async refresh(): Promise<void> {
    await Promise.all([...this.#listed.values()].map(({ rootId, path }) => this.load(rootId, path)));
  }

  /** Lets the user choose a folder and adds it as a root, or answers the root that already has its path. */
  async addFolder(): Promise<LibraryRoot | null> {
    if (this.#env.iPadPlugin) return this.chooseDeviceFolder();
    const path = this.#env.pluginHost
      ? ((await this.#env.pluginChooseFolder(true))?.path ?? null)
      : await this.#env.chooseHostFolder(addFolderTitle);
    if (!path) return null;
    const existing = this.roots.find((r) => r.path === path);
    if (existing) return existing;
    // A folder removed and added again in the same run takes back its id, so that its drafts, its edited
    // files and the open table's origin belong to it again.
    const id = this.#removedIds.get(path) ?? this.#env.randomUuid();
    this.#removedIds.delete(path);
    const root: LibraryRoot = { id, name: rootNameOf(path), kind: 'folder', path };
    this.roots = [...this.roots, root];
    this.#storeRoots();
    this.setExpanded(root.id, root.path, true);
    await this.load(root.id, root.path);
    return root;
  }

  /** Drops a root from the list; its files stay where they are, and so do listings and drafts of it. */
  removeRoot(id: string): void {
    const removed = this.roots.find((r) => r.id === id);
    if (removed?.kind === 'folder' && removed.id !== deviceRootId) this.#removedIds.set(removed.path, removed.id);
    this.roots = this.roots.filter((r) => r.id !== id);
    if (this.selectedFolder?.rootId === id) this.selectedFolder = null;
    this.#storeRoots();
  }

  /** The device's library folder, each time a Library panel is shown: asked of the plugin host, or the documents folder. */
  async ensureDeviceRoot(): Promise<void> {
    if (this.#env.iPadPlugin) {
      const folder = await this.#env.pluginChooseFolder(false);
      if (folder) await this.#setDeviceRoot(folder.name, folder.path);
    } else if (this.#env.iPad) {
      await this.#setDeviceRoot(iPadRootName, await this.#env.documentsFolder());
    }
  }

  /** Lets the user choose the device's library folder through the plugin host; choosing nothing changes nothing. */
  async chooseDeviceFolder(): Promise<LibraryRoot | null> {
    const folder = await this.#env.pluginChooseFolder(true);
    return folder ? this.#setDeviceRoot(folder.name, folder.path) : null;
  }

  async #setDeviceRoot(name: string, path: string): Promise<LibraryRoot> {
    const root: LibraryRoot = { id: deviceRootId, name: name || rootNameOf(path), kind: 'folder', path };
    this.roots = [root, ...this.roots.filter((r) => r.id !== deviceRootId)];
    this.#storeRoots();
    this.setExpanded(root.id, root.path, true);
    await this.load(root.id, root.path);
    return root;
  }

  #storeRoots(): void {
    // A full or blocked storage keeps the roots for this run only.
    writeStored(rootsStorageKey, JSON.stringify(this.roots), this.#env.storage());
  }

  /** The root of a location and its back end; a removed root is an error every operation reports alike. */
  #reach(location: LibraryLocation): { root: LibraryRoot; files: FileBackend } {
    const root = this.root(location.rootId);
    if (!root) throw new Error(libraryUnavailableMessage);
    return { root, files: this.backend(root) };
  }

  /** The folder that holds a file of the root: the path before its last separator, else the root itself. */
  #folderOf(root: LibraryRoot, path: string): string {
    return splitFilePath(path).dir || root.path;
  }

  /** Makes a folder inside `location` (with missing parents) and lists `location` again. */
  async newFolder(location: LibraryLocation, name: string): Promise<void> {
    const { files } = this.#reach(location);
    // The name is one entry of the folder: a separator or ".." in it would make or reach a folder elsewhere.
    const clean = cleanFileName(name);
    if (clean === '') throw new Error(enterNameMessage);
    if (clean === '.' || clean === '..') throw new Error(notAFolderNameMessage(clean));
    await files.mkdir(files.join(location.path, clean));
    await this.load(location.rootId, location.path);
  }

  async read(location: LibraryLocation): Promise<Uint8Array> {
    return this.#reach(location).files.read(location.path);
  }

  /** Creates or replaces the file, then lists the folder that holds it again. */
  async write(location: LibraryLocation, bytes: Uint8Array): Promise<void> {
    const { root, files } = this.#reach(location);
    await files.write(location.path, bytes);
    await this.load(location.rootId, this.#folderOf(root, location.path));
  }

  /** Renames a file within its folder, keeping its extension; answers the new path. */
  async rename(location: LibraryLocation, newName: string): Promise<string> {
    const { root, files } = this.#reach(location);
    const clean = cleanFileName(newName);
    if (clean === '') throw new Error(enterNameMessage);
    const { ext } = splitFilePath(location.path);
    const folder = this.#folderOf(root, location.path);
    const target = files.join(folder, clean + ext);
    if (target === location.path) return target;
    if (await files.exists(target)) throw new Error(alreadyAFileMessage(clean + ext));
    await files.rename(location.path, target);
    await this.load(location.rootId, folder);
    return target;
  }

  /** Copies the file on disk next to itself as "<name> copy", numbered when taken; answers the copy's path. */
  async duplicate(location: LibraryLocation): Promise<string> {
    const { root, files } = this.#reach(location);
    const { base, ext } = splitFilePath(location.path);
    const folder = { rootId: location.rootId, path: this.#folderOf(root, location.path) };
    const path = await this.freePath(folder, `${base} copy`, ext ? ext.slice(1) : 'wav');
    await this.write({ rootId: location.rootId, path }, await files.read(location.path));
    return path;
  }

  /** The first file path in the folder not yet taken: "<name>.<ext>", then "<name> 2.<ext>" and up. */
  async freePath(folder: LibraryLocation, name: string, ext: string): Promise<string> {
    const { files } = this.#reach(folder);
    const clean = cleanFileName(name) || 'wavetable';
    for (let n = 1; ; n++) {
      const path = files.join(folder.path, n === 1 ? `${clean}.${ext}` : `${clean} ${n}.${ext}`);
      if (!(await files.exists(path))) return path;
    }
  }
}

/** The page's one library. */
export const libraryStore = new LibraryStore(pageLibraryEnvironment);
