// The synthesiser's intake of mip sets: every non-finite sample made 0 before a voice reads it. It is the one place
// that does: the page and its mip workers send the sets as the mip work made them.
//
// Runs on the audio rendering thread. The sets are the messages' own copies, so they are cleaned in place. A change
// is applied as it comes, so that it is heard at the next quantum however many frames it brings. The sets of a small
// change are checked whole on arrival. Checking a table or a change of many frames in one go would take the audio
// thread more than a quantum, so their sets are checked a level at a time: a level when a voice is about to read it,
// and the rest in the background, a share per quantum. Cleaning is idempotent, so a set that two tables share may be
// checked twice, never left unchecked.

/** What the intake keeps of a table: its mip sets, and which of their levels wait to be checked. */
export interface CheckedSets {
  /** Frame i's set lies in `frames[i]` from `starts[i]` on. */
  frames: Float32Array[];
  starts: number[];
  /** Levels read; each set holds `lengths.length` levels, level k at `offsets[k]`. */
  levels: number;
  offsets: number[];
  lengths: number[];
  setLength: number;
  /**
   * Per frame, the levels not yet checked: bit k for level k, and the top bit for level `lastBit` and every level
   * after it. Null once every level of every frame is checked, so that reading costs one test then.
   */
  unchecked: number[] | null;
  /** The frames with some level unchecked. */
  uncheckedFrames: number;
  /** The frame where the background check goes on. */
  sweepAt: number;
}

/** The sample count of a change whose sets are checked whole on arrival: five sets of a 2048-sample frame. */
export const checkedOnArrival = 1 << 15;

/**
 * Samples checked in the background per quantum: under a tenth of a millisecond's work on a desktop, a small share
 * of a quantum's 2.7 ms beside the rendering.
 */
export const checkedPerQuantum = 1 << 16;

const lastBit = 30;

/**
 * Makes each non-finite sample of x[from … to) 0. v × 0 is NaN exactly for NaN and ±Infinity. The sets nearly
 * always arrive clean, so a first pass only looks (one NaN makes its sum NaN), and only a range that holds such a
 * sample is passed again to mend it.
 */
export function clean(x: Float32Array, from: number, to: number): void {
  // Four sums, so that the additions do not wait on one another.
  let a = 0;
  let b = 0;
  let c = 0;
  let d = 0;
  let i = from;
  for (; i + 4 <= to; i += 4) {
    a += x[i] * 0;
    b += x[i + 1] * 0;
    c += x[i + 2] * 0;
    d += x[i + 3] * 0;
  }
  for (; i < to; i++) a += x[i] * 0;
  if (a + b + c + d === 0) return;
  for (let i = from; i < to; i++) {
    const v = x[i];
    if (v - v !== 0) x[i] = 0;
  }
}

/** Cleans every sample of the given arrays, each whole. */
export function cleanAll(arrays: readonly Float32Array[]): void {
  for (const array of arrays) clean(array, 0, array.length);
}

/** The sample count of the given arrays together. */
export function sampleCount(arrays: readonly Float32Array[]): number {
  let total = 0;
  for (const array of arrays) total += array.length;
  return total;
}

/** Every level bit of a table's sets. */
const allLevels = (t: CheckedSets): number => (t.levels > lastBit ? 0x7fffffff : (1 << t.levels) - 1);

/** Marks frame i's set as unchecked at every level: it has just come, in a change too large to check whole. */
export function markUnchecked(t: CheckedSets, i: number): void {
  const all = allLevels(t);
  if (all === 0) return;
  let u = t.unchecked;
  if (u === null) {
    // Allocated on arrival, never while rendering.
    u = t.unchecked = new Array<number>(t.frames.length).fill(0);
    t.uncheckedFrames = 0;
  }
  if (u[i] === 0) t.uncheckedFrames++;
  u[i] = all;
}

/** Marks every frame of a table unchecked. */
export function markAllUnchecked(t: CheckedSets): void {
  const all = allLevels(t);
  if (all === 0 || t.frames.length === 0) return;
  t.unchecked = new Array<number>(t.frames.length).fill(all);
  t.uncheckedFrames = t.frames.length;
  t.sweepAt = 0;
}

/** Cleans the levels of frame i's set that `bits` name and clears them; returns the samples checked. */
function checkBits(t: CheckedSets, u: number[], i: number, bits: number): number {
  const x = t.frames[i];
  const start = t.starts[i];
  let checked = 0;
  if (bits === allLevels(t)) {
    // The whole set in one pass.
    clean(x, start, start + t.setLength);
    checked = t.setLength;
  } else {
    for (let k = 0; k <= lastBit; k++) {
      if ((bits & (1 << k)) === 0) continue;
      const from = start + t.offsets[k];
      const to = k < lastBit ? from + t.lengths[k] : start + t.setLength;
      clean(x, from, to);
      checked += to - from;
    }
  }
  const left = u[i] & ~bits;
  u[i] = left;
  if (left === 0 && --t.uncheckedFrames === 0) t.unchecked = null;
  return checked;
}

/** Makes sure level `level` of frame i's set is clean before it is read; returns the samples checked. */
export function checkLevel(t: CheckedSets, i: number, level: number): number {
  const u = t.unchecked;
  if (u === null) return 0;
  const bits = u[i] & (1 << (level < lastBit ? level : lastBit));
  return bits === 0 ? 0 : checkBits(t, u, i, bits);
}

/**
 * Checks what waits, from where the last call stopped, until `budget` samples are checked: a set whole where none
 * of it is checked and the budget holds it, else level by level (the last level may go past the budget by less than
 * a level). Returns the samples checked.
 */
export function sweep(t: CheckedSets, budget: number): number {
  let checked = 0;
  const count = t.frames.length;
  const all = allLevels(t);
  for (let seen = 0; seen < count && checked < budget; seen++) {
    const u = t.unchecked;
    if (u === null) break;
    const i = t.sweepAt;
    if (u[i] === all && budget - checked >= t.setLength) {
      checked += checkBits(t, u, i, all);
    } else {
      for (let k = 0; k <= lastBit && u[i] !== 0 && checked < budget; k++) {
        const bit = u[i] & (1 << k);
        if (bit !== 0) checked += checkBits(t, u, i, bit);
      }
      if (t.unchecked !== null && u[i] !== 0) break; // the budget ran out inside this set
    }
    t.sweepAt = i + 1 === count ? 0 : i + 1;
  }
  return checked;
}
