// The one road from chosen, dropped and library files into the table document.
import { resampleTable } from '../dsp/dsp';
import { tableDoc } from '../document/tableDoc';
import { readFileBytes } from '../platform/files';
import { stripExtension } from '../platform/pathNames';
import { classifyTableFile, isPendingSample, type ImportedTable, type PendingSample } from './classifyTableFile';
import { resampleFrames } from './resampleFrames';

export { isPendingSample, type PendingSample } from './classifyTableFile';

/** Several files whose frames had no place in the table; `reason` is a sentence for the user. */
export interface NothingInserted {
  nothingInserted: true;
  reason: string;
}

export type ImportResult = PendingSample | NothingInserted | null;

export const isNothingInserted = (value: ImportResult): value is NothingInserted => value !== null && 'nothingInserted' in value;

/** A file that ended an import: its name beside the reader's or decoder's error, whose message it keeps unchanged. */
export class ImportFileError extends Error {
  constructor(
    readonly fileName: string,
    cause: unknown,
  ) {
    super(cause instanceof Error ? cause.message : String(cause), { cause });
    this.name = 'ImportFileError';
  }
}

/**
 * The notification for a failed import. A message that doesn't name its file gets the name in front, so the
 * failing one of several files is known; one that already names it is left as it is, so no name comes twice.
 */
export function importFailureText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  if (error instanceof ImportFileError && !message.includes(error.fileName)) {
    return `Couldn’t import “${error.fileName}”: ${message}`;
  }
  return `Couldn’t import: ${message}`;
}

/** Reads and classifies one file; whatever it throws comes back tagged with the file's name. */
async function classified(file: File): Promise<ImportedTable | PendingSample> {
  try {
    return await classifyTableFile(await readFileBytes(file), file.name);
  } catch (error) {
    throw new ImportFileError(file.name, error);
  }
}

const byName = new Intl.Collator(undefined, { numeric: true });

const noPlaceReason = (shape: 'grid' | 'volume') =>
  `Nothing added: several files add frames only to a one-row table, and this table is a ${shape}.`;

/**
 * One file replaces the table (or, for a plain recording, comes back as a `PendingSample` and nothing is
 * loaded). Several files add their frames after the selected frame, in natural name order, as one undo
 * step. Throws an `ImportFileError` on the first file that cannot be read or decoded; the document is then
 * left as it was.
 */
export async function importFiles(files: readonly File[]): Promise<ImportResult> {
  if (files.length === 0) return null;
  if (files.length === 1) return importOne(files[0]);
  return importSeveral(files);
}

async function importOne(file: File): Promise<PendingSample | null> {
  const result = await classified(file);
  if (isPendingSample(result)) return result;
  tableDoc.load(stripExtension(file.name), result.frames, undefined, result.rows ?? 1, result.layers ?? 1);
  return null;
}

async function importSeveral(files: readonly File[]): Promise<ImportResult> {
  // The document inserts frames only into a row, so a grid or volume would take none of them: say so
  // before decoding every file for nothing.
  if (tableDoc.is2D) return noPlace();
  const frameSize = tableDoc.frameSize;
  const collected: Float32Array[] = [];
  for (const file of [...files].sort((a, b) => byName.compare(a.name, b.name))) {
    const result = await classified(file);
    const frames = isPendingSample(result)
      ? // The whole recording squeezed or stretched into a single cycle.
        [resampleTable(result.samples, result.samples.length, frameSize)]
      : resampleFrames(result.frames, frameSize);
    for (const frame of frames) collected.push(frame);
  }
  // The reads and the web view's decoder were awaited, so the table may have changed meanwhile (another
  // import, an edit): the frames go where the document now stands, at the size it now has.
  if (tableDoc.is2D) return noPlace();
  tableDoc.insert(tableDoc.selected + 1, resampleFrames(collected, tableDoc.frameSize));
  return null;
}

function noPlace(): NothingInserted {
  return { nothingInserted: true, reason: noPlaceReason(tableDoc.is3D ? 'volume' : 'grid') };
}
