// What the drafts of the current run need from the table document: the unsaved-work rule and the one way a
// captured table joins the drafts.
import { sameLocation } from '../document/libraryLocation';
import type { DocumentSnapshot, TableDocument } from '../document/tableDoc';

/** One kept table of the current run, in memory only. */
export interface Draft {
  id: number;
  snapshot: DocumentSnapshot;
}

/**
 * Whether replacing the table would lose work: it has frames and either holds unsaved changes, or was never
 * saved anywhere and is not the untouched start table. The empty document before the start table and the
 * start table itself hold none, so start-up makes no draft.
 */
export const holdsUnsavedWork = (doc: Pick<TableDocument, 'frameCount' | 'dirty' | 'origin' | 'fresh'>): boolean =>
  doc.frameCount > 0 && (doc.dirty || (!doc.origin && !doc.fresh));

/**
 * The drafts with one more appended. An earlier draft of the same library file is dropped first, since the
 * newer one supersedes it; drafts that were never saved anywhere are all kept.
 */
export function withDraft(drafts: readonly Draft[], draft: Draft): Draft[] {
  const origin = draft.snapshot.origin;
  const kept = origin ? drafts.filter((d) => !(d.snapshot.origin && sameLocation(d.snapshot.origin, origin))) : drafts;
  return [...kept, draft];
}

/**
 * The drafts' stash for the document's `beforeReplace` hook: when the table about to be replaced holds
 * unsaved work, its capture becomes a new draft numbered from 1 upward. It raises nothing.
 */
export function createStash(doc: TableDocument, drafts: { get(): readonly Draft[]; set(list: Draft[]): void }): () => void {
  let nextId = 1;
  return () => {
    if (!holdsUnsavedWork(doc)) return;
    drafts.set(withDraft(drafts.get(), { id: nextId++, snapshot: doc.capture() }));
  };
}
