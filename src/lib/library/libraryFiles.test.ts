// The current table to and from library files over an in-memory back end: open, save, rename, reveal.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { tableDoc } from '../document/tableDoc';
import { decodeSurgeFile, decodeWavFile, dspReady } from '../dsp/dsp';
import { importFiles } from '../importing/importFiles';
import { floatWav, levelFrames, surgeFile, flat } from '../importing/testFiles';
import { DraftStore } from './drafts.svelte';
import { addFolderFirstMessage, chooseFolderFirstMessage, createLibraryFiles } from './libraryFiles';
import { LibraryStore, libraryUnavailableMessage, type LibraryEnvironment } from './libraryStore.svelte';
import { memoryFiles } from './memoryFiles';

beforeAll(() => dspReady());
afterEach(() => {
  tableDoc.beforeReplace = undefined;
});

const size = 16;

/** A library with the folder /lib as its one root, the page's document and a draft store of its own. */
async function setUp({ iPadPlugin = false, roots = ['/lib'] } = {}) {
  const files = memoryFiles(['/lib', '/other']);
  const chosen = [...roots];
  const env: LibraryEnvironment = {
    nativeShell: true,
    pluginHost: false,
    iPad: false,
    iPadPlugin: false,
    files: { desktop: files, pluginHost: files, browser: files },
    storage: () => undefined,
    chooseHostFolder: async () => chosen.shift() ?? null,
    pluginChooseFolder: async () => null,
    documentsFolder: async () => '/Documents',
    randomUuid: () => 'r',
  };
  const store = new LibraryStore(env);
  for (const _ of roots) await store.addFolder();
  tableDoc.beforeReplace = undefined;
  tableDoc.load('Untitled', levelFrames(2, size, 900));
  tableDoc.fresh = true;
  const drafts = new DraftStore(tableDoc);
  tableDoc.beforeReplace = drafts.stash;
  const revealed: string[] = [];
  const lib = createLibraryFiles({
    doc: tableDoc,
    store,
    drafts,
    importFiles,
    reveal: async (path) => void revealed.push(path),
    iPadPlugin,
  });
  const at = (path: string) => ({ rootId: 'r', path });
  const entry = (path: string) => ({ name: path.slice(path.lastIndexOf('/') + 1), path, dir: false });
  const open = (path: string) => lib.openLibraryFile('r', entry(path));
  const names = () => [...files.files.keys()].sort();
  return { files, store, drafts, lib, at, open, names, revealed };
}

/** A table as an import leaves it: never saved, not fresh. */
function imported(name: string, count = 3, rows = 1) {
  tableDoc.load(name, levelFrames(count, size), undefined, rows);
}

const levels = (frames: readonly Float32Array[]) => frames.map((f) => Math.round(f[0] * 1000));
const state = () => ({ name: tableDoc.name, origin: tableDoc.origin, dirty: tableDoc.dirty });

describe('encodeTableForFile', () => {
  it('writes a Surge file for ".wt" in any case, else a float WAV that keeps a grid’s shape', async () => {
    const { lib } = await setUp();
    imported('Grid', 4, 2);
    const surge = decodeSurgeFile(lib.encodeTableForFile('/lib/Pad.WT'));
    expect([surge.frameSizeHint, surge.samples]).toEqual([size, Float32Array.from(flat(tableDoc.frames))]);
    const wav = decodeWavFile(lib.encodeTableForFile('/lib/Grid.wav'));
    expect([wav.sampleRate, wav.bitsPerSample, wav.frameSizeHint, wav.grid]).toEqual([
      44100,
      32,
      size,
      { cols: 2, rows: 2, layers: 1 },
    ]);
    imported('Row', 4);
    expect(decodeWavFile(lib.encodeTableForFile('/lib/Row.wav')).grid).toBeUndefined();
  });
});

describe('saveIntoFolder', () => {
  it('saves under a free name in the default folder, and the file becomes the origin', async () => {
    const { files, lib, at, names } = await setUp();
    files.files.set('/lib/Bass.wav', new Uint8Array(4));
    imported('Bass');
    expect(await lib.saveIntoFolder()).toBe('Saved Bass 2.wav');
    expect(state()).toEqual({ name: 'Bass', origin: at('/lib/Bass 2.wav'), dirty: false });
    expect(levels(await importedBack(files.files.get('/lib/Bass 2.wav')!))).toEqual([0, 1, 2]);
    imported('   ');
    expect(await lib.saveIntoFolder(at('/other'))).toBe('Saved wavetable.wav');
    expect(names()).toEqual(['/lib/Bass 2.wav', '/lib/Bass.wav', '/other/wavetable.wav']);
  });

  it.each([
    { iPadPlugin: false, message: addFolderFirstMessage },
    { iPadPlugin: true, message: chooseFolderFirstMessage },
  ])('without a folder answers $message and saves nothing', async ({ iPadPlugin, message }) => {
    const { lib } = await setUp({ iPadPlugin, roots: [] });
    imported('Bass');
    expect(await lib.saveIntoFolder()).toBe(message);
    expect(await lib.saveCurrentTable()).toBe(message);
    expect(state()).toEqual({ name: 'Bass', origin: undefined, dirty: false });
  });

  it('prefers the first folder root to the browser root as the default folder', async () => {
    const { lib, store } = await setUp({ roots: [] });
    expect(lib.defaultSaveFolder()).toBeNull();
    store.roots = [
      { id: 'browser', name: 'Browser library', kind: 'browser', path: '' },
      { id: 'a', name: 'a', kind: 'folder', path: '/a' },
    ];
    expect(lib.defaultSaveFolder()).toEqual({ rootId: 'a', path: '/a' });
    store.roots = store.roots.slice(0, 1);
    expect(lib.defaultSaveFolder()).toEqual({ rootId: 'browser', path: '' });
  });
});

/** The frames of a saved file, read back the way the library opens one. */
async function importedBack(bytes: Uint8Array): Promise<Float32Array[]> {
  const { classifyTableFile } = await import('../importing/classifyTableFile');
  const table = await classifyTableFile(bytes, 'back.wav');
  if (!('frames' in table)) throw new Error('not a table');
  return table.frames;
}

describe('saveCurrentTable', () => {
  it('overwrites an opened ".wt" file as a Surge file, and saves a renamed table as a new WAV beside it', async () => {
    const { files, lib, at, open, names } = await setUp();
    const original = surgeFile(size, 2, flat(levelFrames(2, size, 5)));
    files.files.set('/lib/Pad.wt', original);
    expect(await open('/lib/Pad.wt')).toBeNull();
    expect(state()).toEqual({ name: 'Pad', origin: at('/lib/Pad.wt'), dirty: false });

    tableDoc.setFrame(0, new Float32Array(size).fill(0.5));
    expect(await lib.saveCurrentTable()).toBe('Saved Pad');
    expect(decodeSurgeFile(files.files.get('/lib/Pad.wt')!).samples[0]).toBe(0.5);
    expect(tableDoc.dirty).toBe(false);

    const saved = files.files.get('/lib/Pad.wt');
    tableDoc.name = 'Pad bright';
    expect(await lib.saveCurrentTable()).toBe('Saved Pad bright.wav');
    expect(files.files.get('/lib/Pad.wt')).toBe(saved);
    expect(state()).toEqual({ name: 'Pad bright', origin: at('/lib/Pad bright.wav'), dirty: false });
    expect(names()).toEqual(['/lib/Pad bright.wav', '/lib/Pad.wt']);
  });

  it('saves a grid whose origin is a ".wt" file as a shaped WAV beside it, leaving the ".wt" as it was', async () => {
    const { files, lib, at, open, names } = await setUp();
    const original = surgeFile(size, 4, flat(levelFrames(4, size)));
    files.files.set('/lib/Pad.wt', original);
    await open('/lib/Pad.wt');
    expect(tableDoc.resize(2, 2, false)).toBeUndefined();
    expect(await lib.saveCurrentTable()).toBe('Saved Pad.wav');
    expect(files.files.get('/lib/Pad.wt')).toEqual(original);
    expect(decodeWavFile(files.files.get('/lib/Pad.wav')!).grid).toEqual({ cols: 2, rows: 2, layers: 1 });
    expect(state()).toEqual({ name: 'Pad', origin: at('/lib/Pad.wav'), dirty: false });
    tableDoc.toggleKey(0);
    expect(await lib.saveCurrentTable()).toBe('Saved Pad');
    expect(names()).toEqual(['/lib/Pad.wav', '/lib/Pad.wt']);
  });

  it.each([
    { name: 'Bass', taken: ['/lib/Bass.wav'], file: 'Bass 2.wav' },
    { name: 'a/b', taken: [], file: 'a_b.wav' },
    { name: ' Lead ', taken: [], file: 'Lead.wav' },
  ])('overwrites the file a table named $name was saved as ($file) at the next save', async ({ name, taken, file }) => {
    const { files, lib, at, names } = await setUp();
    for (const path of taken) files.files.set(path, new Uint8Array(4));
    imported(name);
    expect(await lib.saveIntoFolder()).toBe(`Saved ${file}`);
    tableDoc.setFrame(1, new Float32Array(size).fill(0.25));
    expect(await lib.saveCurrentTable()).toBe(`Saved ${name}`);
    expect(names()).toEqual([...taken, `/lib/${file}`].sort());
    expect(levels(await importedBack(files.files.get(`/lib/${file}`)!))).toEqual([0, 250, 2]);
    expect(state()).toEqual({ name, origin: at(`/lib/${file}`), dirty: false });
  });

  it('overwrites a file renamed from the library under its cleaned name, and follows a name the user types later', async () => {
    const { files, lib, at, names } = await setUp();
    imported('Pad');
    await lib.saveIntoFolder();
    expect(await lib.renameLibraryFile(at('/lib/Pad.wav'), '  a/b ')).toBe('/lib/a_b.wav');
    expect(state()).toEqual({ name: 'a/b', origin: at('/lib/a_b.wav'), dirty: false });
    tableDoc.toggleKey(0);
    expect(await lib.saveCurrentTable()).toBe('Saved a/b');
    expect(names()).toEqual(['/lib/a_b.wav']);
    tableDoc.name = 'Pad';
    expect(await lib.saveCurrentTable()).toBe('Saved Pad.wav');
    expect(names()).toEqual(['/lib/Pad.wav', '/lib/a_b.wav']);
  });

  it('compares with the file’s own name once it is opened again from disk', async () => {
    const { files, lib, open, names } = await setUp();
    files.files.set('/lib/Bass.wav', new Uint8Array(4));
    imported('Bass');
    await lib.saveIntoFolder();
    imported('Other');
    await open('/lib/Bass 2.wav');
    expect(tableDoc.name).toBe('Bass 2');
    tableDoc.toggleKey(0);
    expect(await lib.saveCurrentTable()).toBe('Saved Bass 2');
    expect(names()).toEqual(['/lib/Bass 2.wav', '/lib/Bass.wav']);
  });

  it('leaves the old file as it was and the table unsaved when the write fails', async () => {
    const { files, lib, at } = await setUp();
    imported('Bass');
    await lib.saveIntoFolder();
    const before = files.files.get('/lib/Bass.wav');
    tableDoc.setFrame(0, new Float32Array(size).fill(0.75));
    files.failing.write = 'failed to write /lib/Bass.wav: No space left on device';
    await expect(lib.saveCurrentTable()).rejects.toThrow('failed to write /lib/Bass.wav: No space left on device');
    expect(files.files.get('/lib/Bass.wav')).toBe(before);
    expect(state()).toEqual({ name: 'Bass', origin: at('/lib/Bass.wav'), dirty: true });
    imported('New');
    await expect(lib.saveIntoFolder()).rejects.toThrow('No space left on device');
    expect(state()).toEqual({ name: 'New', origin: undefined, dirty: false });
  });

  it('fails with "That library folder is no longer available." once the origin’s root is removed, the table untouched', async () => {
    const { store, lib, at } = await setUp();
    imported('Bass');
    await lib.saveIntoFolder();
    tableDoc.toggleKey(1);
    store.removeRoot('r');
    await expect(lib.saveCurrentTable()).rejects.toThrow(libraryUnavailableMessage);
    tableDoc.name = 'Renamed';
    await expect(lib.saveCurrentTable()).rejects.toThrow(libraryUnavailableMessage);
    expect(state()).toEqual({ name: 'Renamed', origin: at('/lib/Bass.wav'), dirty: true });
    await expect(lib.revealInFileManager(at('/lib/Bass.wav'))).rejects.toThrow(libraryUnavailableMessage);
  });

  it('does not mark edits made while the file was written as saved', async () => {
    const { files, lib } = await setUp();
    imported('Bass');
    await lib.saveIntoFolder();
    const write = files.write;
    files.write = async (path, bytes) => {
      tableDoc.setFrame(2, new Float32Array(size).fill(0.5));
      await write(path, bytes);
    };
    tableDoc.toggleKey(0);
    expect(await lib.saveCurrentTable()).toBe('Saved Bass');
    expect(tableDoc.dirty).toBe(true);
    expect(levels(await importedBack(files.files.get('/lib/Bass.wav')!))).toEqual([0, 1, 2]);
  });
});

describe('samples above full scale', () => {
  const peaking = (over: number) => {
    const frames = levelFrames(2, size);
    for (let i = 0; i < over; i++) frames[1][i] = i % 2 === 0 ? 1.25 : -1.001;
    return frames;
  };
  it.each([
    { over: 0, note: '' },
    { over: 1, note: '; 1 sample above full scale was clipped' },
    { over: 7, note: '; 7 samples above full scale were clipped' },
  ])('says a WAV save with $over samples above full scale ends “$note”', async ({ over, note }) => {
    const { files, lib } = await setUp();
    tableDoc.load('Peaks', peaking(over));
    expect(await lib.saveIntoFolder()).toBe(`Saved Peaks.wav${note}`);
    tableDoc.toggleKey(0);
    expect(await lib.saveCurrentTable()).toBe(`Saved Peaks${note}`);
    const written = decodeWavFile(files.files.get('/lib/Peaks.wav')!).samples;
    expect(written.filter((x) => Math.abs(x) === 1).length).toBe(over);
  });

  it('says nothing for a Surge file, which keeps them', async () => {
    const { files, lib, open } = await setUp();
    files.files.set('/lib/Peaks.wt', surgeFile(size, 2, flat(peaking(7))));
    await open('/lib/Peaks.wt');
    expect(tableDoc.frames[1][0]).toBe(1.25);
    tableDoc.toggleKey(0);
    expect(await lib.saveCurrentTable()).toBe('Saved Peaks');
  });
});

describe('openLibraryFile', () => {
  it('opens a file as the saved current table, and does nothing for the file already open', async () => {
    const { files, open, at } = await setUp();
    files.files.set('/lib/Pad.wav', floatWav(flat(levelFrames(4, size, 3)), [{ id: 'srge', body: [1, 0, 0, 0, size, 0, 0, 0] }]));
    expect(await open('/lib/Pad.wav')).toBeNull();
    expect(state()).toEqual({ name: 'Pad', origin: at('/lib/Pad.wav'), dirty: false });
    expect(levels(tableDoc.frames)).toEqual([3, 4, 5, 6]);
    tableDoc.toggleKey(0);
    files.calls.length = 0;
    expect(await open('/lib/Pad.wav')).toBeNull();
    expect([files.calls, tableDoc.dirty]).toEqual([[], true]);
  });

  it('brings back a file’s draft, edits and history, without reading the disk', async () => {
    const { files, drafts, open, at } = await setUp();
    files.files.set('/lib/Pad.wt', surgeFile(size, 2, flat(levelFrames(2, size))));
    files.files.set('/lib/Lead.wt', surgeFile(size, 1, flat(levelFrames(1, size))));
    await open('/lib/Pad.wt');
    tableDoc.setFrame(1, new Float32Array(size).fill(0.5));
    await open('/lib/Lead.wt');
    expect(drafts.forFile(at('/lib/Pad.wt'))).toBeDefined();
    files.calls.length = 0;
    expect(await open('/lib/Pad.wt')).toBeNull();
    expect(files.calls).toEqual([]);
    expect([tableDoc.name, levels(tableDoc.frames), tableDoc.dirty, tableDoc.canUndo]).toEqual(['Pad', [0, 500], true, true]);
    expect(drafts.list).toEqual([]);
  });

  it('hands a plain recording back and leaves the table and its origin as they were', async () => {
    const { files, lib, open } = await setUp();
    imported('Bass');
    await lib.saveIntoFolder();
    const samples = Float32Array.from({ length: 300 }, (_, i) => Math.sin(i / 5));
    files.files.set('/lib/Cello.wav', floatWav(samples));
    const before = state();
    expect(await open('/lib/Cello.wav')).toEqual({ name: 'Cello', sampleRate: 44100, samples });
    expect(state()).toEqual(before);
  });

  it('keeps an imported table as a draft when a file replaces it, and keeps the table when the file cannot be read', async () => {
    const { files, drafts, open } = await setUp();
    imported('Bass');
    files.failing.read = 'failed to open /lib/Pad.wav: Permission denied';
    files.files.set('/lib/Pad.wav', new Uint8Array(4));
    await expect(open('/lib/Pad.wav')).rejects.toThrow('Permission denied');
    expect([tableDoc.name, drafts.list.length]).toEqual(['Bass', 0]);
    delete files.failing.read;
    files.files.set('/lib/Pad.wt', surgeFile(size, 1, flat(levelFrames(1, size))));
    await open('/lib/Pad.wt');
    expect(drafts.unsaved.map((d) => d.state.name)).toEqual(['Bass']);
  });
});

describe('renameLibraryFile and revealInFileManager', () => {
  it('moves the drafts of a renamed file that is not open, under the file’s new name', async () => {
    const { files, drafts, lib, at, open } = await setUp();
    files.files.set('/lib/Pad.wt', surgeFile(size, 1, flat(levelFrames(1, size))));
    await open('/lib/Pad.wt');
    tableDoc.toggleKey(0);
    imported('Other');
    expect(await lib.renameLibraryFile(at('/lib/Pad.wt'), 'x:y')).toBe('/lib/x_y.wt');
    expect(drafts.forFile(at('/lib/x_y.wt'))!.state.name).toBe('x_y');
    expect(tableDoc.name).toBe('Other');
  });

  it('shows a file through the host', async () => {
    const { lib, at, revealed } = await setUp();
    await lib.revealInFileManager(at('/lib/Pad.wav'));
    expect(revealed).toEqual(['/lib/Pad.wav']);
  });
});
