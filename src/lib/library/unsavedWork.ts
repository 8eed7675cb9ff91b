// The run's unsaved work (the current table when it needs a draft, and every draft) and the question asked
// before quitting or updating would throw it away, since drafts live in memory only.
import { tableDoc } from '../document/tableDoc';
import { drafts, needsDraft, type Draft } from './drafts.svelte';

export interface UnsavedSource {
  /** The current table's name when it needs a draft, else none. */
  current: string | undefined;
  drafts: readonly Pick<Draft, 'state'>[];
}

/** The names of the tables that would be lost: the current one first, then the drafts, oldest first. */
export const unsavedTables = (source: UnsavedSource): string[] => [
  ...(source.current === undefined ? [] : [source.current]),
  ...source.drafts.map((d) => d.state.name),
];

/**
 * "Quit and discard unsaved changes to “Pad”?" for one table, "…to 3 tables?" for several; none when nothing
 * would be lost.
 */
export function discardQuestion(verb: 'Quit' | 'Update', names: readonly string[]): string | null {
  if (names.length === 0) return null;
  const what = names.length === 1 ? `“${names[0].trim() || 'Untitled'}”` : `${names.length} tables`;
  return `${verb} and discard unsaved changes to ${what}?`;
}

/**
 * Keeps the page in a plain browser from closing with unsaved work: the browser shows its own leave prompt.
 * (The desktop host asks from the page's reports instead, see unsavedReport.ts.) Answers the cleanup.
 */
export function guardUnsavedWork(
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>,
  question: () => string | null,
): () => void {
  const onBeforeUnload = (e: BeforeUnloadEvent) => {
    const text = question();
    if (text === null) return;
    e.preventDefault();
    // Older engines ask only when the event carries a text.
    e.returnValue = text;
  };
  target.addEventListener('beforeunload', onBeforeUnload);
  return () => target.removeEventListener('beforeunload', onBeforeUnload);
}

/** The question for this page's unsaved work, or none. */
export const pageDiscardQuestion = (verb: 'Quit' | 'Update'): string | null =>
  discardQuestion(verb, unsavedTables({ current: needsDraft(tableDoc) ? tableDoc.name : undefined, drafts: drafts.list }));
