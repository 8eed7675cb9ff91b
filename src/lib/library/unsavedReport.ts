// Tells the desktop host what a close would lose, whenever that changes: the host asks its close question from
// the last report alone, so a page that is busy or stopped when the window is closed still gets its question.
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

type Doc = Pick<TableDocument, 'frameCount' | 'dirty' | 'liveChanged' | 'origin' | 'fresh' | 'name' | 'passing'>;

/**
 * Sends a report at once and again on every change of the count or the name; answers the cleanup. The reports
 * leave in the order they were made, one per change.
 */
export function reportUnsavedWork(
  send: (report: UnsavedReport) => void,
  doc: Doc = tableDoc,
  drafts: Pick<DraftStore, 'list' | 'watch'> = pageDrafts,
): () => void {
  let last: UnsavedReport | undefined;
  const update = () => {
    const names = unsavedTables({ current: needsDraft(doc) ? doc.name : undefined, drafts: drafts.list });
    const report = { count: names.length, name: names.length === 1 ? Array.from(names[0].trim()).slice(0, kNameChars).join('') : '' };
    if (last && last.count === report.count && last.name === report.name) return;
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
