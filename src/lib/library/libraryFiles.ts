// The current table's way to and from library files: opening, saving (WAV or Surge), renaming, revealing.
//
// Nothing is lost on the way: a save that fails leaves the file on disk and the table's unsaved state as they
// were, and a table replaced by an opened file goes to the drafts first (the document's replace hook).
import { clipNote, samplesAboveFullScale } from '../document/fullScale';
import { sameLocation, type LibraryLocation } from '../document/libraryLocation';
import { tableDoc, type TableDocument } from '../document/tableDoc';
import { encodeSurge, encodeWav, flattenFrames } from '../dsp/dsp';
import type { PendingSample } from '../importing/classifyTableFile';
import { importFiles, isNothingInserted, type ImportResult } from '../importing/importFiles';
import type { LibraryEntry } from '../platform/libraryListing';
import { isIPadPlugin } from '../platform/platform';
import { drafts as pageDrafts, type DraftStore } from './drafts.svelte';
import { fileNameOf, splitFilePath } from './libraryPaths';
import { libraryStore, libraryUnavailableMessage, type LibraryStore } from './libraryStore.svelte';

export const addFolderFirstMessage = 'Add a library folder first (+ in the Library panel).';
export const chooseFolderFirstMessage = 'Choose your Lumatrope folder first (in the Library panel).';

/** A file saved at 44,100 Hz in 32-bit float samples, whatever the table was read from. */
const savedSampleRate = 44100;
const savedBitDepth = 32;

const surgeName = /\.wt$/i;

export interface LibraryFilesContext {
  doc: TableDocument;
  store: LibraryStore;
  drafts: DraftStore;
  /** Loads one file into `doc`, or answers a recording for the Sample dialog. */
  importFiles(files: File[]): Promise<ImportResult>;
  reveal(path: string): Promise<void>;
  iPadPlugin: boolean;
}

export interface LibraryFiles {
  openLibraryFile(rootId: string, entry: LibraryEntry): Promise<PendingSample | null>;
  renameLibraryFile(location: LibraryLocation, newName: string): Promise<string>;
  revealInFileManager(location: LibraryLocation): Promise<void>;
  saveCurrentTable(): Promise<string>;
  saveIntoFolder(folder?: LibraryLocation | null): Promise<string>;
  defaultSaveFolder(): LibraryLocation | null;
  encodeTableForFile(path: string): Uint8Array;
}

/** What a save wrote: the table as it was when encoded, to tell whether it changed while the file was written. */
type Encoded = Pick<TableDocument, 'frames' | 'keys' | 'rows' | 'layers' | 'frameSize'>;

export function createLibraryFiles(ctx: LibraryFilesContext): LibraryFiles {
  const { doc, store, drafts } = ctx;

  // The table name each file was last saved under, keyed as the store keys its folders. A file is numbered when its
  // name is taken and cleaned of characters no file name takes ("Bass" saved as "Bass 2.wav", "a/b" as
  // "a_b.wav"), so its own name need not be the table's; comparing with that would make every later save
  // of the table a new file. A file opened from disk was saved under its own name, and has no entry.
  const savedNames = new Map<string, string>();
  const savedNameKey = (location: LibraryLocation) => store.key(location.rootId, location.path);
  const rememberSavedName = (location: LibraryLocation, name: string) => {
    const trimmed = name.trim();
    if (trimmed === '') savedNames.delete(savedNameKey(location));
    else savedNames.set(savedNameKey(location), trimmed);
  };
  const savedNameOf = (location: LibraryLocation) => savedNames.get(savedNameKey(location)) ?? splitFilePath(location.path).base;

  function encodeTableForFile(path: string): Uint8Array {
    const flat = flattenFrames(doc.frames);
    if (surgeName.test(path)) return encodeSurge(flat, doc.frameSize, false);
    const shaped = doc.is2D;
    return encodeWav(flat, doc.frameSize, savedSampleRate, savedBitDepth, true, shaped ? doc.rows : 0, shaped ? doc.layers : 0);
  }

  /** What a save's message ends with: a WAV clamps samples above full scale, a Surge file keeps them. */
  const clipNoteFor = (path: string) => (surgeName.test(path) ? '' : clipNote(samplesAboveFullScale(doc.frames)));

  /**
   * Writes the table at a location and marks it saved there. Edits made while the file was written are not
   * in it, so a table that changed meanwhile (or was replaced) stays unsaved rather than be marked saved.
   */
  async function writeTable(location: LibraryLocation): Promise<boolean> {
    const encoded: Encoded = { frames: doc.frames, keys: doc.keys, rows: doc.rows, layers: doc.layers, frameSize: doc.frameSize };
    await store.write(location, encodeTableForFile(location.path));
    const unchanged = (Object.keys(encoded) as (keyof Encoded)[]).every((k) => doc[k] === encoded[k]);
    if (unchanged) doc.markSaved(location);
    return unchanged;
  }

  function defaultSaveFolder(): LibraryLocation | null {
    const root = store.roots.find((r) => r.kind === 'folder') ?? store.roots[0];
    return root ? { rootId: root.id, path: root.path } : null;
  }

  async function saveIntoFolder(folder?: LibraryLocation | null): Promise<string> {
    const target = folder ?? defaultSaveFolder();
    if (!target) return ctx.iPadPlugin ? chooseFolderFirstMessage : addFolderFirstMessage;
    const name = doc.name;
    const path = await store.freePath(target, name, 'wav');
    const location = { rootId: target.rootId, path };
    const note = clipNoteFor(path);
    if (await writeTable(location)) rememberSavedName(location, name);
    return `Saved ${fileNameOf(path)}${note}`;
  }

  async function saveCurrentTable(): Promise<string> {
    const origin = doc.origin;
    if (!origin) return saveIntoFolder();
    const name = doc.name.trim();
    const { dir, ext } = splitFilePath(origin.path);
    const originFolder = { rootId: origin.rootId, path: dir || (store.root(origin.rootId)?.path ?? '') };
    // A renamed table is saved as a new file next to the old one, which stays as it was.
    if (name !== '' && name !== savedNameOf(origin)) return saveIntoFolder(originFolder);
    // A Surge file holds one row of frames: a grid or volume written there would come back as a row, so it
    // goes into a new WAV beside it, which keeps its shape.
    if (surgeName.test(ext) && doc.is2D) return saveIntoFolder(originFolder);
    const note = clipNoteFor(origin.path);
    await writeTable(origin);
    return `Saved ${doc.name}${note}`;
  }

  async function openLibraryFile(rootId: string, entry: LibraryEntry): Promise<PendingSample | null> {
    const location = { rootId, path: entry.path };
    if (sameLocation(location, doc.origin)) return null;
    const draft = drafts.forFile(location);
    if (draft) {
      drafts.restore(draft.id);
      return null;
    }
    const bytes = await store.read(location);
    const result = await ctx.importFiles([new File([bytes as Uint8Array<ArrayBuffer>], entry.name)]);
    if (result !== null && !isNothingInserted(result)) return result;
    doc.markSaved(location);
    savedNames.delete(savedNameKey(location));
    return null;
  }

  async function renameLibraryFile(location: LibraryLocation, newName: string): Promise<string> {
    const path = await store.rename(location, newName);
    const moved = { rootId: location.rootId, path };
    // Drafts of the file take its new name, so for them the file's own name is the one it was saved under.
    savedNames.delete(savedNameKey(location));
    if (sameLocation(doc.origin, location)) {
      doc.origin = moved;
      doc.name = newName.trim();
      // The table keeps the name as typed, the file its cleaned form: a later save still overwrites it.
      rememberSavedName(moved, doc.name);
    }
    drafts.relink(location, moved);
    return path;
  }

  async function revealInFileManager(location: LibraryLocation): Promise<void> {
    if (!store.root(location.rootId)) throw new Error(libraryUnavailableMessage);
    await ctx.reveal(location.path);
  }

  return {
    openLibraryFile,
    renameLibraryFile,
    revealInFileManager,
    saveCurrentTable,
    saveIntoFolder,
    defaultSaveFolder,
    encodeTableForFile,
  };
}

const pageLibraryFiles = createLibraryFiles({
  doc: tableDoc,
  store: libraryStore,
  drafts: pageDrafts,
  importFiles: (files) => importFiles(files),
  reveal: async (path) => (await import('../platform/hostServices')).opener.revealItemInDir(path),
  iPadPlugin: isIPadPlugin,
});

export const {
  openLibraryFile,
  renameLibraryFile,
  revealInFileManager,
  saveCurrentTable,
  saveIntoFolder,
  defaultSaveFolder,
  encodeTableForFile,
} = pageLibraryFiles;
