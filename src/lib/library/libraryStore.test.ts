// The library store over an in-memory back end: roots and their storage, listings, and the file operations.
import { describe, expect, it } from 'vitest';
import {
  LibraryStore,
  libraryUnavailableMessage,
  rootsStorageKey,
  type LibraryEnvironment,
  type LibraryRoot,
} from './libraryStore.svelte';
import { memoryFiles } from './memoryFiles';

const bytes = (...values: number[]) => Uint8Array.from(values);

function setUp(overrides: Partial<LibraryEnvironment> = {}, stored?: string) {
  const files = memoryFiles(['/lib', '/other']);
  const storage = new Map<string, string>();
  if (stored !== undefined) storage.set(rootsStorageKey, stored);
  const chosen: (string | null)[] = [];
  let uuids = 0;
  const env: LibraryEnvironment = {
    nativeShell: true,
    pluginHost: false,
    iPad: false,
    iPadPlugin: false,
    files: { desktop: files, pluginHost: files, browser: files },
    storage: () => ({ getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) }),
    chooseHostFolder: async () => chosen.shift() ?? null,
    pluginChooseFolder: async () => null,
    documentsFolder: async () => '/Documents',
    randomUuid: () => `uuid-${++uuids}`,
    ...overrides,
  };
  const store = new LibraryStore(env);
  const storedRoots = () => JSON.parse(storage.get(rootsStorageKey) ?? 'null') as LibraryRoot[] | null;
  return { store, files, chosen, storedRoots };
}

/** A store with the folder /lib added as its one root. */
async function withLib(overrides: Partial<LibraryEnvironment> = {}) {
  const s = setUp(overrides);
  s.chosen.push('/lib');
  const root = (await s.store.addFolder())!;
  const at = (path: string) => ({ rootId: root.id, path });
  const names = (path = '/lib') => s.store.children[s.store.key(root.id, path)]?.map((e) => e.name);
  return { ...s, root, at, names };
}

const libRoot: LibraryRoot = { id: 'r1', name: 'lib', kind: 'folder', path: '/lib' };
const browserRoot: LibraryRoot = { id: 'browser', name: 'Browser library', kind: 'browser', path: '' };

describe('the roots', () => {
  it.each([
    { where: 'the desktop shell', env: {}, stored: undefined, roots: [] },
    { where: 'a plugin host', env: { nativeShell: false, pluginHost: true }, stored: undefined, roots: [] },
    { where: 'a plain browser', env: { nativeShell: false }, stored: undefined, roots: [browserRoot] },
    { where: 'a plain browser with an empty list stored', env: { nativeShell: false }, stored: '[]', roots: [browserRoot] },
    { where: 'a plain browser with unreadable roots', env: { nativeShell: false }, stored: '[{"id":', roots: [browserRoot] },
    { where: 'a plain browser with a stored list', env: { nativeShell: false }, stored: JSON.stringify([libRoot]), roots: [libRoot] },
    {
      where: 'the desktop shell with a stored list',
      env: {},
      stored: JSON.stringify([libRoot, browserRoot]),
      roots: [libRoot, browserRoot],
    },
  ])('in $where start as stored, else as the default', ({ env, stored, roots }) => {
    expect(setUp(env, stored).store.roots).toEqual(roots);
  });

  it('adds a chosen folder once, open and listed, and stores the roots', async () => {
    const { store, files, chosen, storedRoots } = setUp();
    files.files.set('/lib/Pad.wav', bytes(1));
    chosen.push('/lib', '/lib', null);
    const root = await store.addFolder();
    expect(root).toEqual({ id: 'uuid-1', name: 'lib', kind: 'folder', path: '/lib' });
    expect(store.expanded['uuid-1:/lib']).toBe(true);
    expect(store.children['uuid-1:/lib'].map((e) => e.name)).toEqual(['Pad.wav']);
    expect(await store.addFolder()).toBe(store.roots[0]);
    expect(await store.addFolder()).toBeNull();
    expect(store.roots).toEqual([root]);
    expect(storedRoots()).toEqual([root]);
  });

  it('gives a folder added again in the same run the id it had, and only that folder', async () => {
    const { store, chosen, root } = await withLib();
    store.removeRoot(root.id);
    chosen.push('/other', '/lib/', '/lib');
    expect((await store.addFolder())?.id).toBe('uuid-2');
    // The path is compared as adding compares it: exactly.
    expect((await store.addFolder())?.id).toBe('uuid-3');
    expect(await store.addFolder()).toEqual(root);
    expect(store.expanded[store.key(root.id, '/lib')]).toBe(true);
    store.removeRoot('uuid-2');
    store.removeRoot(root.id);
    chosen.push('/lib', '/other');
    expect((await store.addFolder())?.id).toBe(root.id);
    expect((await store.addFolder())?.id).toBe('uuid-2');
  });

  it('adds the folder the plugin host lets the user choose', async () => {
    const asked: boolean[] = [];
    const pluginChooseFolder = async (choose: boolean) => (asked.push(choose), { name: 'Tables', path: '/other' });
    const { store } = setUp({ nativeShell: false, pluginHost: true, pluginChooseFolder });
    expect(await store.addFolder()).toMatchObject({ name: 'other', kind: 'folder', path: '/other' });
    expect(asked).toEqual([true]);
  });

  it('removes a root, clearing the selected folder inside it, and keeps the list when storage fails', async () => {
    const { store, root, at, storedRoots } = await withLib();
    store.selectedFolder = at('/lib');
    store.removeRoot(root.id);
    expect([store.roots, store.selectedFolder, storedRoots()]).toEqual([[], null, []]);

    const failing = setUp({
      storage: () => ({
        getItem: () => null,
        setItem: () => {
          throw new Error('quota');
        },
      }),
    });
    failing.chosen.push('/lib');
    await failing.store.addFolder();
    expect(failing.store.roots.map((r) => r.path)).toEqual(['/lib']);
  });

  it.each([
    { name: 'the iPad app', env: { iPad: true }, folder: null, root: { name: 'On My iPad', path: '/Documents' } },
    {
      name: 'a plugin host on an iPad',
      env: { pluginHost: true, iPadPlugin: true },
      folder: { name: 'Lumatrope', path: '/lib' },
      root: { name: 'Lumatrope', path: '/lib' },
    },
    { name: 'a plugin host on an iPad without a folder yet', env: { pluginHost: true, iPadPlugin: true }, folder: null, root: null },
    { name: 'the desktop', env: {}, folder: { name: 'x', path: '/lib' }, root: null },
  ])('in $name the device root is set first, in place of an earlier one', async ({ env, folder, root }) => {
    const asked: boolean[] = [];
    const { store } = setUp(
      { ...env, pluginChooseFolder: async (choose) => (asked.push(choose), folder) },
      JSON.stringify([libRoot, { id: 'device', name: 'Old', kind: 'folder', path: '/old' }]),
    );
    await store.ensureDeviceRoot();
    if (!root) {
      expect(store.roots.map((r) => r.name)).toEqual(['lib', 'Old']);
      return;
    }
    expect(store.roots).toEqual([{ id: 'device', kind: 'folder', ...root }, libRoot]);
    expect(store.expanded[`device:${root.path}`]).toBe(true);
    expect(store.children[`device:${root.path}`]).toEqual([]);
    if (env.iPadPlugin) expect(asked).toEqual([false]);
  });

  it('on an iPad inside a plugin host adds the chosen device folder, and a cancelled choice changes nothing', async () => {
    let folder: { name: string; path: string } | null = null;
    const { store } = setUp({ pluginHost: true, iPadPlugin: true, pluginChooseFolder: async () => folder });
    expect(await store.addFolder()).toBeNull();
    expect(store.roots).toEqual([]);
    folder = { name: 'Lumatrope', path: '/lib' };
    expect(await store.addFolder()).toEqual({ id: 'device', name: 'Lumatrope', kind: 'folder', path: '/lib' });
  });
});

describe('listings', () => {
  it('show folders first in natural order, without dotted names, keeping table files in any case', async () => {
    const { store, files, root, names } = await withLib();
    for (const folder of ['/lib/samples 10', '/lib/samples 9', '/lib/.git']) files.folders.add(folder);
    for (const file of ['b.wav', '.hidden.wav', 'Pad.WT', 'notes.txt', 'a.wave', 'Lead 10.wav', 'Lead 9.wav']) {
      files.files.set(`/lib/${file}`, bytes(0));
    }
    await store.load(root.id, '/lib');
    expect(names()).toEqual(['samples 9', 'samples 10', 'a.wave', 'b.wav', 'Lead 9.wav', 'Lead 10.wav', 'Pad.WT']);
  });

  it('keep a failed folder empty with its error, until a listing works again', async () => {
    const { store, files, root } = await withLib();
    const key = store.key(root.id, '/lib');
    files.files.set('/lib/Pad.wav', bytes(0));
    files.failing.list = 'failed to read /lib: Permission denied';
    const listing = store.load(root.id, '/lib');
    expect(store.loading[key]).toBe(true);
    await listing;
    expect([store.children[key], store.errors[key], key in store.loading]).toEqual([
      [],
      'failed to read /lib: Permission denied',
      false,
    ]);
    delete files.failing.list;
    await store.refresh();
    expect([store.children[key].length, key in store.errors]).toEqual([1, false]);
  });

  it('toggle lists a folder when first opened only, and refresh lists every listed folder again', async () => {
    const { store, files, root } = await withLib();
    files.folders.add('/lib/sub');
    files.calls.length = 0;
    await store.toggle(root.id, '/lib/sub');
    await store.toggle(root.id, '/lib/sub');
    await store.toggle(root.id, '/lib/sub');
    expect(store.expanded[store.key(root.id, '/lib/sub')]).toBe(true);
    expect(files.calls).toEqual(['list /lib/sub']);
    await store.toggle(root.id, '/lib');
    expect(store.expanded[store.key(root.id, '/lib')]).toBe(false);
    files.calls.length = 0;
    await store.refresh();
    expect(files.calls.sort()).toEqual(['list /lib', 'list /lib/sub']);
    await store.load('gone', '/lib');
    expect(store.children['gone:/lib']).toBeUndefined();
  });
});

describe('file operations', () => {
  it.each([
    { to: 'Lead', path: '/lib/Lead.wav' },
    { to: '  a/b  ', path: '/lib/a_b.wav' },
    { to: 'x:*?"<>|\\y', path: '/lib/x________y.wav' },
    { to: 'Lead.wt', path: '/lib/Lead.wt.wav' },
    { to: 'Pad', path: '/lib/Pad.wav' },
  ])('renames Pad.wav to $to as $path, keeping the extension', async ({ to, path }) => {
    const { store, files, at } = await withLib();
    files.files.set('/lib/Pad.wav', bytes(7));
    files.calls.length = 0;
    expect(await store.rename(at('/lib/Pad.wav'), to)).toBe(path);
    expect([...files.files]).toEqual([[path, bytes(7)]]);
    // Renaming to its own name touches nothing; any other lists the folder again.
    expect(files.calls.filter((c) => !c.startsWith('exists'))).toEqual(
      path === '/lib/Pad.wav' ? [] : [`rename /lib/Pad.wav`, 'list /lib'],
    );
  });

  it.each([
    { to: ' \t ', message: 'Enter a name.' },
    { to: 'Bass', message: "There's already a file called Bass.wav here." },
    { to: ' Bass ', message: "There's already a file called Bass.wav here." },
  ])('refuses to rename Pad.wav to $to', async ({ to, message }) => {
    const { store, files, at } = await withLib();
    files.files.set('/lib/Pad.wav', bytes(7));
    files.files.set('/lib/Bass.wav', bytes(8));
    await expect(store.rename(at('/lib/Pad.wav'), to)).rejects.toThrow(message);
    expect(files.files.get('/lib/Pad.wav')).toEqual(bytes(7));
  });

  it('duplicates the file on disk as "<name> copy", then numbered', async () => {
    const { store, files, at, names } = await withLib();
    files.folders.add('/lib/sub');
    files.files.set('/lib/sub/Pad.wt', bytes(1, 2));
    files.files.set('/lib/Raw', bytes(3));
    expect(await store.duplicate(at('/lib/sub/Pad.wt'))).toBe('/lib/sub/Pad copy.wt');
    expect(await store.duplicate(at('/lib/sub/Pad.wt'))).toBe('/lib/sub/Pad copy 2.wt');
    expect(await store.duplicate(at('/lib/Raw'))).toBe('/lib/Raw copy.wav');
    expect(files.files.get('/lib/sub/Pad copy 2.wt')).toEqual(bytes(1, 2));
    expect(names('/lib/sub')).toEqual(['Pad copy 2.wt', 'Pad copy.wt', 'Pad.wt']);
  });

  it.each([
    { name: 'Drums', made: '/lib/Drums' },
    { name: ' a/../../x ', made: '/lib/a_.._.._x' },
    { name: 'sub\\deeper', made: '/lib/sub_deeper' },
  ])('makes the folder $name inside its folder only, as $made', async ({ name, made }) => {
    const { store, files, at, names } = await withLib();
    await store.newFolder(at('/lib'), name);
    expect([...files.folders].sort()).toEqual(['/', '/lib', made, '/other'].sort());
    expect(names()).toEqual([made.slice(5)]);
  });

  it.each([
    { name: '  ', message: 'Enter a name.' },
    { name: '..', message: '“..” can’t be the name of a folder.' },
    { name: ' . ', message: '“.” can’t be the name of a folder.' },
  ])('refuses the folder name $name', async ({ name, message }) => {
    const { store, files, at } = await withLib();
    await expect(store.newFolder(at('/lib'), name)).rejects.toThrow(message);
    expect(files.folders.size).toBe(3);
  });

  it('finds free file names, numbering taken ones and naming a blank one "wavetable"', async () => {
    const { store, files, at } = await withLib();
    files.files.set('/lib/Bass.wav', bytes(0));
    files.files.set('/lib/Bass 2.wav', bytes(0));
    expect(await store.freePath(at('/lib'), 'Bass', 'wav')).toBe('/lib/Bass 3.wav');
    expect(await store.freePath(at('/lib'), ' Bass ', 'wt')).toBe('/lib/Bass.wt');
    expect(await store.freePath(at('/lib'), ' / ', 'wav')).toBe('/lib/_.wav');
    expect(await store.freePath(at('/lib'), '   ', 'wav')).toBe('/lib/wavetable.wav');
  });

  it('writes a file and lists its folder again; back-end errors pass through', async () => {
    const { store, files, at, names } = await withLib();
    await store.write(at('/lib/New.wav'), bytes(5));
    expect([await store.read(at('/lib/New.wav')), names()]).toEqual([bytes(5), ['New.wav']]);
    files.failing.write = 'failed to write /lib/New.wav: No space left on device';
    await expect(store.write(at('/lib/New.wav'), bytes(6))).rejects.toThrow('No space left on device');
    expect(files.files.get('/lib/New.wav')).toEqual(bytes(5));
  });

  it('fails every operation in a removed root with one text', async () => {
    const { store, files, root, at } = await withLib();
    files.files.set('/lib/Pad.wav', bytes(1));
    store.removeRoot(root.id);
    const operations = [
      store.read(at('/lib/Pad.wav')),
      store.write(at('/lib/Pad.wav'), bytes(2)),
      store.rename(at('/lib/Pad.wav'), 'Lead'),
      store.duplicate(at('/lib/Pad.wav')),
      store.newFolder(at('/lib'), 'New'),
      store.freePath(at('/lib'), 'Pad', 'wav'),
    ];
    for (const operation of operations) await expect(operation).rejects.toThrow(libraryUnavailableMessage);
    expect([...files.files]).toEqual([['/lib/Pad.wav', bytes(1)]]);
  });
});
