// The table the workspace opens with, and the New menu's "Empty table": the classic morph, 64 frames of 2048.
import { tableDoc } from '../document/tableDoc';
import { classicTable } from '../importing/classicTable';
import { drafts } from './drafts.svelte';

export const startTableName = 'Untitled';

/** Loading stashes the replaced table as a draft when it needs one, so the new one takes a name no draft has. */
export function loadStartTable(): void {
  const { frames, keys } = classicTable(2048, 64);
  tableDoc.load(startTableName, frames, keys);
  tableDoc.name = drafts.freeName(startTableName);
  tableDoc.fresh = true;
}
