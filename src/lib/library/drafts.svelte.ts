// The drafts of a run: tables kept in memory, with their history, whenever the document replaces them.
//
// Drafts are never written anywhere and end with the page. Everything runs on the page's main thread.
import { sameLocation, type LibraryLocation } from '../document/libraryLocation';
import { tableDoc, type DocumentSnapshot, type TableDocument } from '../document/tableDoc';
import { splitFilePath } from './libraryPaths';

/** One kept table; `id` counts up from 1 within the run. */
export interface Draft {
  id: number;
  state: DocumentSnapshot;
}

/**
 * Whether replacing the table would lose work: it has frames and either holds unsaved changes (a gesture's live
 * changes too, which are not yet `dirty`), or was never saved anywhere and is not the untouched start table. The
 * empty document before the start table, the start table itself and a saved file without changes need no draft.
 */
export const needsDraft = (doc: Pick<TableDocument, 'frameCount' | 'dirty' | 'liveChanged' | 'origin' | 'fresh'>): boolean =>
  doc.frameCount > 0 && (doc.dirty || doc.liveChanged || (!doc.origin && !doc.fresh));

export class DraftStore {
  #list: readonly Draft[] = $state.raw([]);
  #watchers = new Set<() => void>();
  /** Oldest first. At most one draft per library file; never-saved tables are each kept apart. */
  get list(): readonly Draft[] {
    return this.#list;
  }
  set list(value: readonly Draft[]) {
    this.#list = value;
    for (const run of [...this.#watchers]) run();
  }
  /** The drafts of tables that were never saved. */
  readonly unsaved: readonly Draft[] = $derived(this.list.filter((d) => !d.state.origin));

  readonly #doc: TableDocument;
  #nextId = 1;

  constructor(doc: TableDocument) {
    this.#doc = doc;
  }

  /** The document's `beforeReplace`: keeps the table about to be replaced when it needs a draft. */
  readonly stash = (): void => {
    if (!needsDraft(this.#doc)) return;
    const state = this.#doc.capture();
    // Only drafts of files supersede one another: `sameLocation` never holds for a table without origin.
    const kept = this.list.filter((d) => !sameLocation(d.state.origin, state.origin));
    this.list = [...kept, { id: this.#nextId++, state }];
  };

  /** Brings a draft back as the current table; the table it replaces is stashed in turn. */
  restore(id: number): void {
    const at = this.list.findIndex((d) => d.id === id);
    if (at < 0) return;
    const draft = this.list[at];
    // Out of the list first, so that the stash the restore runs cannot replace it by a draft of the same file.
    this.list = this.list.filter((d) => d.id !== id);
    try {
      this.#doc.restore(draft.state);
    } catch (error) {
      // The document refused the table and kept the one it had: the draft must not be lost with it.
      const list = this.list.slice();
      list.splice(Math.min(at, list.length), 0, draft);
      this.list = list;
      throw error;
    }
  }

  discard(id: number): void {
    this.list = this.list.filter((d) => d.id !== id);
  }

  /** After a file moved: its drafts follow it and take the new file's name without its extension. */
  relink(from: LibraryLocation, to: LibraryLocation): void {
    if (!this.list.some((d) => sameLocation(d.state.origin, from))) return;
    const name = splitFilePath(to.path).base;
    this.list = this.list.map((d) => (sameLocation(d.state.origin, from) ? { ...d, state: { ...d.state, origin: to, name } } : d));
  }

  /** Calls `run` after every change of the list, outside any component too; answers the cleanup. */
  watch(run: () => void): () => void {
    this.#watchers.add(run);
    return () => this.#watchers.delete(run);
  }

  forFile(location: LibraryLocation): Draft | undefined {
    return this.list.find((d) => sameLocation(d.state.origin, location));
  }

  /** `base` itself when no draft bears that name, else "<base> <n>" for the first free n from 2 up. */
  freeName(base: string): string {
    const taken = new Set(this.list.map((d) => d.state.name.trim()));
    if (!taken.has(base)) return base;
    let n = 2;
    while (taken.has(`${base} ${n}`)) n++;
    return `${base} ${n}`;
  }
}

/** The page's one draft store, keeping every table the document replaces from the moment the page loads. */
export const drafts = new DraftStore(tableDoc);
tableDoc.beforeReplace = drafts.stash;
