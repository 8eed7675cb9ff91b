// Tells the desktop host what a close would lose, whenever that changes: the host asks its close question from
// the last report alone, so a page that is busy or stopped when the window is closed still gets its question.
// A new edit of a table that is already unsaved is reported too, with the same count and name: an update the
// person agreed to asks again, before it ends the program, about work done since.
import { tableDoc, type TableDocument } from '../document/tableDoc';
import { drafts as pageDrafts, needsDraft, type DraftStore } from './drafts.svelte';
import { unsavedTables } from './unsavedWork';

/** What a close would lose: how many tables, and the one table's trimmed name (else empty). */
export interface UnsavedReport {
  count: number;
  name: string;
}

// The host shows far fewer bytes than this; the cut keeps a report a small message, so it keeps its place
// among the page's other calls. It falls between characters: half a surrogate pair would void the message.
const kNameChars = 256;

type Doc = Pick<
  TableDocument,
  | 'frameCount'
  | 'dirty'
  | 'liveChanged'
  | 'origin'
  | 'fresh'
  | 'name'
  | 'passing'
  | 'frames'
  | 'keys'
  | 'frameSize'
  | 'canUndo'
  | 'canRedo'
>;

/**
 * Sends a report at once and again on every change of the count or the name, and on each new edit of the unsaved
 * current table (a committed change of its frames or keys, or a gesture's first live change; its later moves and
 * its release are the same edit); answers the cleanup. The reports leave in the order they were made.
 */
export function reportUnsavedWork(
  send: (report: UnsavedReport) => void,
  doc: Doc = tableDoc,
  drafts: Pick<DraftStore, 'list' | 'watch'> = pageDrafts,
): () => void {
  let last: UnsavedReport | undefined;
  let seen = { frames: doc.frames, keys: doc.keys, frameSize: doc.frameSize, live: doc.liveChanged };
  const update = () => {
    const unsaved = needsDraft(doc);
    const names = unsavedTables({ current: unsaved ? doc.name : undefined, drafts: drafts.list });
    const report = { count: names.length, name: names.length === 1 ? Array.from(names[0].trim()).slice(0, kNameChars).join('') : '' };
    const now = { frames: doc.frames, keys: doc.keys, frameSize: doc.frameSize, live: doc.liveChanged };
    // During a gesture its frames may be rewritten in place; the gesture counts once, from its first change. A table
    // loaded in its place has no history yet: that is another table, which the count or the name tells.
    const changed = now.frames !== seen.frames || now.keys !== seen.keys || now.frameSize !== seen.frameSize;
    const edited = now.live ? !seen.live : !seen.live && changed && (doc.canUndo || doc.canRedo);
    seen = now;
    if (last && last.count === report.count && last.name === report.name && !(unsaved && edited)) return;
    last = report;
    send(report);
  };
  const unsubscribe = doc.passing.subscribe(update);
  const unwatch = drafts.watch(update);
  return () => {
    unwatch();
    unsubscribe();
  };
}
