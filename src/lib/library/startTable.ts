// The table the workspace opens with, and the New menu's "Empty table": the classic morph, 64 frames of 2048.
import { tableDoc } from '../document/tableDoc';
import { classicKeys, classicTable } from '../importing/classicTable';
import { drafts } from './drafts.svelte';
import { startFrameCount, startFrameSize, startTableSamples } from './startTableData';

export const startTableName = 'Untitled';

/** The classic morph: new frames cut from the samples the build made when they have been fetched, else computed. */
export function startTable(samples: Float32Array | undefined = startTableSamples()): { frames: Float32Array[]; keys: boolean[] } {
  if (!samples) return classicTable(startFrameSize, startFrameCount);
  const frames = Array.from({ length: startFrameCount }, (_, i) => samples.slice(i * startFrameSize, (i + 1) * startFrameSize));
  return { frames, keys: classicKeys(startFrameCount) };
}

/** Loading stashes the replaced table as a draft when it needs one, so the new one takes a name no draft has. */
export function loadStartTable(): void {
  const { frames, keys } = startTable();
  tableDoc.load(startTableName, frames, keys);
  tableDoc.name = drafts.freeName(startTableName);
  tableDoc.fresh = true;
}
