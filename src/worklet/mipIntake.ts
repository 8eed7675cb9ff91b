// The synthesiser's intake of mip sets: every non-finite sample made 0 before a set is heard.
//
// Runs on the audio rendering thread. The sets are the messages' own copies, so they are cleaned in place. A
// message of a few frames is checked on arrival and applied at once; a larger one (a table, or a change of many
// frames) would take the audio thread more than a quantum to check in one go, so it waits and is checked a share
// per quantum, and is heard once all of it is clean. Waiting messages are applied in the order they came.
import type { FrameMessage, FramesMessage, TableMessage } from '../lib/audition/synthMessages';

export type MipMessage = TableMessage | FrameMessage | FramesMessage;

/**
 * Samples checked per quantum: about a tenth of a millisecond's work on a desktop, so that taking in a table
 * stays within a tenth of a quantum's 2.7 ms beside the rendering; a 256 × 2048 table (1.6 M samples) is heard
 * twelve quanta (32 ms at 48 kHz) after it came.
 */
export const checkedPerQuantum = 1 << 17;

interface Waiting {
  message: MipMessage;
  arrays: Float32Array[];
  /** The array being checked, and the sample checked next in it. */
  array: number;
  at: number;
}

const arraysOf = (m: MipMessage): Float32Array[] => (m.type === 'frame' ? [m.mips] : m.mips);

/**
 * Makes each non-finite sample of x[from … to) 0. v × 0 and v − v are NaN exactly for NaN and ±Infinity. The sets
 * nearly always arrive clean, so a first pass only looks (one NaN makes its sum NaN), and only a range that holds
 * such a sample is passed again to mend it.
 */
function clean(x: Float32Array, from: number, to: number): void {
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

export class MipIntake {
  private readonly waiting: Waiting[] = [];
  /** What is left of this quantum's share of checking. */
  private allowance = 0;

  /** `apply` takes each message once its sets are clean, in the order they came. */
  constructor(
    private readonly apply: (message: MipMessage) => void,
    private readonly perQuantum = checkedPerQuantum,
  ) {}

  /** Whether some message is still being checked. */
  get busy(): boolean {
    return this.waiting.length > 0;
  }

  arrive(message: MipMessage): void {
    // A whole table replaces whatever the messages before it would have changed.
    if (message.type === 'table') this.waiting.length = 0;
    const arrays = arraysOf(message);
    let total = 0;
    for (const array of arrays) total += array.length;
    // Applied at once when nothing waits before it, so that it keeps its place among the notes and settings.
    if (this.waiting.length === 0 && total <= this.perQuantum) {
      for (const array of arrays) clean(array, 0, array.length);
      this.apply(message);
      return;
    }
    this.waiting.push({ message, arrays, array: 0, at: 0 });
    this.work();
  }

  /** A new quantum: its share of checking goes to what waits. */
  quantum(): void {
    this.allowance = this.perQuantum;
    this.work();
  }

  private work(): void {
    const waiting = this.waiting;
    while (waiting.length > 0 && this.allowance > 0) {
      const w = waiting[0];
      while (w.array < w.arrays.length && this.allowance > 0) {
        const x = w.arrays[w.array];
        const to = Math.min(x.length, w.at + this.allowance);
        clean(x, w.at, to);
        this.allowance -= to - w.at;
        w.at = to;
        if (to === x.length) {
          w.array++;
          w.at = 0;
        }
      }
      if (w.array < w.arrays.length) return;
      waiting.shift();
      this.apply(w.message);
    }
  }
}
