// The table the workspace opens with, and the New menu's "Empty table": the classic morph, 64 frames of 2048.
import { tableDoc } from '../document/tableDoc';
import { classicTable } from '../importing/classicTable';

export const startTableName = 'Untitled';

export function loadStartTable(): void {
  const { frames, keys } = classicTable(2048, 64);
  tableDoc.load(startTableName, frames, keys);
  tableDoc.fresh = true;
}
