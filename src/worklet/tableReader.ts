// The synthesiser's tables and their reader: the mip level a pitch reads, the corners of a position, their samples.
//
// Runs on the audio rendering thread. A table holds its message's own arrays, never copies. The intake (see
// `mipIntake`) makes a level finite before it is read: a block's reads follow the reader's check of what they read.
//
// Memory kept here, all of it the core's, on the audio thread:
// | what                               | bound                      | given back                                   |
// | a table's frame and start lists    | one entry per frame        | to the collector, with the table             |
// | a reader's corners and weights     | 8 each, made with the core | never: the core reuses its two readers       |
// | a reader's table                   | one reference              | dropped by `clear` at the end of a quantum   |
import type { TableMessage } from '../lib/audition/synthMessages';
import { checkLevel, checkedOnArrival, cleanAll, markAllUnchecked, sampleCount, type CheckedSets } from './mipIntake';

/**
 * A table as the processor holds it: one mip set per frame, levels concatenated, level 0 first. Frame i's set
 * lies in `frames[i]` from `starts[i]` on: many frames share the array their message brought. The intake's
 * fields say which levels wait to be checked. A class, so that every table the render loop reads has one shape.
 */
export class SynthTable implements CheckedSets {
  constructor(
    /** Samples per frame (the length of level 0). */
    readonly n: number,
    readonly levels: number,
    readonly lengths: number[],
    /** Start of each level inside a mip set. */
    readonly offsets: number[],
    /** Samples of each mip set: the lengths together. */
    readonly setLength: number,
    readonly frames: Float32Array[],
    readonly starts: number[],
    readonly rows: number,
    readonly layers: number,
    readonly cols: number,
    public unchecked: number[] | null = null,
    public uncheckedFrames = 0,
    public sweepAt = 0,
  ) {}

  /** A table with frame lists of its own, so that frames can be replaced in it and nowhere else. */
  ownCopy(): SynthTable {
    const { n, levels, lengths, offsets, setLength, rows, layers, cols } = this;
    const unchecked = this.unchecked && this.unchecked.slice();
    const frames = this.frames.slice();
    const starts = this.starts.slice();
    return new SynthTable(
      n,
      levels,
      lengths,
      offsets,
      setLength,
      frames,
      starts,
      rows,
      layers,
      cols,
      unchecked,
      this.uncheckedFrames,
      this.sweepAt,
    );
  }
}

/** What a reader holds while it reads nothing: a table of no frames, so the reader's field keeps one type. */
const noTable = new SynthTable(0, 0, [], [], 0, [], [], 0, 0, 0);

export function isPlayable(t: SynthTable | null): t is SynthTable {
  return !!t && t.frames.length > 0 && t.n > 0 && t.cols >= 1 && t.levels >= 1;
}

/** A table message as the processor holds it, its sets made finite now when they are few, else marked to check. */
export function tableOf(m: TableMessage): SynthTable {
  const offsets: number[] = [];
  let at = 0;
  for (const len of m.lengths) {
    offsets.push(at);
    at += len;
  }
  const { n, rows, levels, lengths, setLength, mips } = m;
  const layers = m.layers ?? 1;
  // Plain lists: a typed array would be a new buffer, whose allocation may set off a collection of the
  // megabytes of mip sets just let go, here on the audio thread.
  const frames: Float32Array[] = [];
  const starts: number[] = [];
  for (const array of mips) {
    for (let start = 0; start < array.length; start += setLength) {
      frames.push(array);
      starts.push(start);
    }
  }
  // A frame count that doesn't fill whole rows leaves the last partial column unread.
  const cols = rows >= 1 && layers >= 1 ? Math.floor(frames.length / (rows * layers)) : 0;
  const table = new SynthTable(n, levels, lengths, offsets, setLength, frames, starts, rows, layers, cols);
  if (sampleCount(mips) <= checkedOnArrival) cleanAll(mips);
  else markAllUnchecked(table);
  return table;
}

/** The mip level whose harmonics all lie below Nyquist at frequency f (Hz), or the last level. */
export function mipLevel(t: SynthTable, f: number, sampleRate: number): number {
  const h = sampleRate / 2 / f; // harmonics that fit below Nyquist
  const level = Math.ceil(Math.log2(t.n / 2 / h));
  return level > 0 ? (level < t.levels - 1 ? level : t.levels - 1) : 0;
}

/**
 * The eight corner frames around position (x, y, z), each 0..1, and their trilinear weights, in the
 * order (c0,r0,l0), (c1,r0,l0), (c0,r1,l0), (c1,r1,l0), then the same at l1.
 */
export function cornersOf(t: SynthTable, x: number, y: number, z: number, idx: Int32Array, w: Float64Array): void {
  const cx = x * (t.cols - 1);
  const cy = y * (t.rows - 1);
  const cz = z * (t.layers - 1);
  const c0 = Math.floor(cx);
  const r0 = Math.floor(cy);
  const l0 = Math.floor(cz);
  const c1 = Math.min(c0 + 1, t.cols - 1);
  const r1 = Math.min(r0 + 1, t.rows - 1);
  const l1 = Math.min(l0 + 1, t.layers - 1);
  const fx = cx - c0;
  const fy = cy - r0;
  const fz = cz - l0;
  const plane = t.cols * t.rows;
  const a0 = l0 * plane + r0 * t.cols;
  const a1 = l0 * plane + r1 * t.cols;
  const b0 = l1 * plane + r0 * t.cols;
  const b1 = l1 * plane + r1 * t.cols;
  const gx = 1 - fx;
  const gy = 1 - fy;
  const gz = 1 - fz;
  idx[0] = a0 + c0;
  w[0] = gx * gy * gz;
  idx[1] = a0 + c1;
  w[1] = fx * gy * gz;
  idx[2] = a1 + c0;
  w[2] = gx * fy * gz;
  idx[3] = a1 + c1;
  w[3] = fx * fy * gz;
  idx[4] = b0 + c0;
  w[4] = gx * gy * fz;
  idx[5] = b0 + c1;
  w[5] = fx * gy * fz;
  idx[6] = b1 + c0;
  w[6] = gx * fy * fz;
  idx[7] = b1 + c1;
  w[7] = fx * fy * fz;
}

/**
 * Reads one table at one mip level for one voice's block: aimed with `start`, placed at a position with `place`,
 * then read at phases with `read`. One class, so that the render loop's calls keep one shape.
 */
export class TableReader {
  private table = noTable;
  /** The mip level read. */
  level = 0;
  private readonly idx = new Int32Array(8);
  private readonly w = new Float64Array(8);

  /** Aims the reader at table t, at the level that suits frequency f (Hz). */
  start(t: SynthTable, f: number, sampleRate: number): void {
    this.table = t;
    this.level = mipLevel(t, f, sampleRate);
  }

  /** Lets go of the table, so that a reader keeps no table past the quantum it read. */
  clear(): void {
    this.table = noTable;
  }

  /** The corners and weights of position (x, y, z), each 0..1. */
  place(x: number, y: number, z: number): void {
    cornersOf(this.table, x, y, z, this.idx, this.w);
  }

  /** The weighted sum of the corner frames at one phase, each read with wrapping linear interpolation. */
  read(phase: number): number {
    const t = this.table;
    const { idx, w } = this;
    const o = t.offsets[this.level];
    const len = t.lengths[this.level];
    const q = phase * len;
    let i = Math.floor(q);
    if (i > len - 1) i = len - 1;
    const r = q - i;
    const j = i + 1 === len ? o : o + i + 1;
    i += o;
    let s = 0;
    for (let c = 0; c < 8; c++) {
      const wc = w[c];
      if (wc === 0) continue;
      const x = t.frames[idx[c]];
      const at = t.starts[idx[c]];
      const a = x[at + i];
      s += wc * (a + (x[at + j] - a) * r);
    }
    return s;
  }

  /** Checks the corners placed that weigh in, at the level read, before they are read; returns the samples checked. */
  checkCorners(): number {
    const { table, level, idx, w } = this;
    let checked = 0;
    for (let c = 0; c < 8; c++) if (w[c] !== 0) checked += checkLevel(table, idx[c], level);
    return checked;
  }

  /**
   * The frames read while the position moves from (x0, y0, z0) to (x1, y1, z1) along one block, on each axis from
   * the lower corner of the start to the upper corner of the end, one more each way for the rounding of the
   * positions in between; checked at the level read before the block reads them. Returns the samples checked.
   */
  checkSpan(x0: number, x1: number, y0: number, y1: number, z0: number, z1: number): number {
    const { table: t, level } = this;
    const plane = t.cols * t.rows;
    const l1 = spanEnd(z0, z1, t.layers);
    const r1 = spanEnd(y0, y1, t.rows);
    const c1 = spanEnd(x0, x1, t.cols);
    let checked = 0;
    for (let l = spanStart(z0, z1, t.layers); l <= l1; l++) {
      for (let r = spanStart(y0, y1, t.rows); r <= r1; r++) {
        const row = l * plane + r * t.cols;
        for (let c = spanStart(x0, x1, t.cols); c <= c1; c++) checked += checkLevel(t, row + c, level);
      }
    }
    return checked;
  }
}

/** The first and last of `count` corners along an axis that a position between a and b (0..1) may read. */
function spanStart(a: number, b: number, count: number): number {
  const lo = Math.floor((a < b ? a : b) * (count - 1)) - 1;
  return lo > 0 ? lo : 0;
}

function spanEnd(a: number, b: number, count: number): number {
  const hi = Math.floor((a < b ? b : a) * (count - 1)) + 2;
  return hi < count - 1 ? hi : count - 1;
}
