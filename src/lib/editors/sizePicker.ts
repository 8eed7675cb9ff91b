// The table size picker's logic: its texts, the sizes it offers, and one visit's resize requests, queued and each
// taking back the visit's previous pick, so a visit leaves at most one undo step.
//
// Main thread only. The picker changes the table only through the document's `resize` and `undo`.
import type { Frame, TableDocument } from '../document/tableDoc';
import { runBusy } from '../shell/busy.svelte';

export type PickerMode = '1d' | '2d' | '3d';

/** Columns, rows, layers. */
export type TableSize = readonly [number, number, number];

/** The document's shape when the popover opened; keyed: at least two keyframes then. */
export interface OpeningSize {
  cols: number;
  rows: number;
  layers: number;
  is2D: boolean;
  keyed: boolean;
}

/** What the visit's last successful pick installed: undone only while all of it is still in place. */
export interface PendingResize {
  frames: readonly Frame[];
  keys: readonly boolean[];
  rows: number;
  layers: number;
}

/** The document as far as the picker reads it. */
export type PickerTable = Pick<TableDocument, 'cols' | 'rows' | 'layers' | 'frameCount' | 'is2D' | 'is3D'>;

export const closedOpeningSize: OpeningSize = Object.freeze({ cols: 1, rows: 1, layers: 1, is2D: false, keyed: false });

/** The frame counts the Row tab always offers. */
const rowChoices = [2, 4, 8, 16, 32, 64, 128, 256, 512, 1024];

export const docMode = (doc: Pick<PickerTable, 'is2D' | 'is3D'>): PickerMode => (doc.is3D ? '3d' : doc.is2D ? '2d' : '1d');

/** "4 × 4 × 2", "8 × 8" or "64 frames". */
export function shapeText([c, r, l]: TableSize): string {
  if (l > 1) return [c, r, l].join(' × ');
  if (r > 1) return [c, r].join(' × ');
  return `${c} frames`;
}

/** The Row tab's counts: the fixed choices, the opening count and the current one, ascending, once each. */
export function rowCounts(openingCount: number, frameCount: number): number[] {
  return [...new Set([...rowChoices, openingCount, frameCount])].sort((p, q) => p - q);
}

/** The trigger's summary of the table's shape. */
export function sizeSummary(doc: PickerTable): string {
  if (doc.is3D) return `${doc.cols} × ${doc.rows} × ${doc.layers} volume · ${doc.frameCount}`;
  if (doc.is2D) return `${doc.cols} × ${doc.rows} grid · ${doc.frameCount} frames`;
  return `1 row · ${doc.frameCount} frames`;
}

/** The one sentence saying what the picks of this visit did to the table, as `resize` does it. */
export function resizeNote(doc: PickerTable, opening: OpeningSize, spectral: boolean): string {
  const style = spectral ? 'spectral' : 'crossfade';
  if (doc.cols === opening.cols && doc.rows === opening.rows && doc.layers === opening.layers) {
    return 'Pick a size; the table changes right away.';
  }
  const openingCount = opening.cols * opening.rows * opening.layers;
  const isRow = !doc.is2D;
  const wasRow = !opening.is2D;
  if (doc.frameCount === openingCount && (isRow || wasRow)) {
    return isRow ? 'Rows and layers joined end to end. Nothing recalculated.' : 'Frames rewrapped in order. Nothing recalculated.';
  }
  if (isRow || wasRow) {
    return `${opening.keyed ? 'Keyframes' : 'Frames'} spread over ${doc.frameCount} and the gaps morphed (${style}).`;
  }
  const parts: string[] = [];
  if (doc.cols !== opening.cols || doc.rows !== opening.rows) parts.push('each layer resized as a grid');
  if (doc.layers > opening.layers) parts.push('new layers morphed between the old');
  if (doc.layers < opening.layers) parts.push('layers resampled');
  const sentence = `${parts.join(', then ')} (${style}).`;
  return sentence[0].toUpperCase() + sentence.slice(1);
}

/** The warning of the Volume tab, or none. */
export function volumeWarning(doc: PickerTable): string | undefined {
  return doc.is3D && doc.frameCount > 1024 ? `Veldrin plays volumes of up to 1024 frames; this one has ${doc.frameCount}.` : undefined;
}

export type BusyRunner = <T>(label: string, fn: () => Promise<T> | T) => Promise<T>;

/**
 * One picker's visits. Requests are jobs on `pickerQueue`, each run after the previous one has finished or failed,
 * and each reads its size when it starts, so it decides from the table as the jobs before it left it.
 */
export class SizePickerVisits {
  openingSize: OpeningSize = closedOpeningSize;
  pendingResize: PendingResize | undefined = undefined;
  pickerQueue: Promise<void> = Promise.resolve();

  readonly #doc: TableDocument;
  readonly #run: BusyRunner;

  constructor(doc: TableDocument, run: BusyRunner = runBusy) {
    this.#doc = doc;
    this.#run = run;
  }

  /** Starts a visit: a resize from an earlier visit is never taken back by this one. */
  open(): void {
    const doc = this.#doc;
    this.openingSize = {
      cols: doc.cols,
      rows: doc.rows,
      layers: doc.layers,
      is2D: doc.is2D,
      keyed: doc.keys.filter(Boolean).length >= 2,
    };
    this.pendingResize = undefined;
  }

  #enqueue(job: () => Promise<void>, notify: (text: string) => void): Promise<void> {
    const run = this.pickerQueue.then(job).catch((error: unknown) => notify(error instanceof Error ? error.message : String(error)));
    this.pickerQueue = run;
    return run;
  }

  /**
   * Takes back the visit's last pick. Only while the table is exactly as that pick left it: a reshape or a key
   * toggle keeps the frames list, so the list alone would let an undo take back the user's own step instead.
   */
  #revert(): void {
    const pending = this.pendingResize;
    this.pendingResize = undefined;
    const doc = this.#doc;
    if (
      pending &&
      doc.canUndo &&
      doc.frames === pending.frames &&
      doc.keys === pending.keys &&
      doc.rows === pending.rows &&
      doc.layers === pending.layers
    ) {
      doc.undo();
    }
  }

  /** Queues a pick; `size` and `spectral` are read when its turn comes. Answers when the job is done. */
  request(size: () => TableSize, spectral: () => boolean, notify: (text: string) => void): Promise<void> {
    return this.#enqueue(async () => {
      const doc = this.#doc;
      const [c, r, l] = size();
      const isNow = () => c === doc.cols && r === doc.rows && l === doc.layers;
      if (isNow()) return;
      this.#revert();
      // Back at the size from before the last pick (the opening size, say): the undo was all it took.
      if (isNow()) return;
      const error = await this.#run(`Resizing to ${shapeText([c, r, l])}…`, () => doc.resize(c, r, spectral(), l));
      if (error !== undefined) {
        notify(error);
        return;
      }
      this.pendingResize = { frames: doc.frames, keys: doc.keys, rows: doc.rows, layers: doc.layers };
    }, notify);
  }

  /** Puts the opening size back by taking back the visit's last pick, after the picks still queued. */
  cancel(notify: (text: string) => void): Promise<void> {
    return this.#enqueue(async () => this.#revert(), notify);
  }
}
