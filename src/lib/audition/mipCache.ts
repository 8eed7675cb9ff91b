// The mip cache: each frame's mip set, made once per frame object (by the mip workers when a table brings many new
// frames), and the sets packed into the synthesiser's messages. The audio engine owns the one cache; the mip
// workers take the level count and the set length from here.
//
// Runs on the page's main thread. Frames never change once the document handed them out, so a frame object's
// identity marks its content: the cache is keyed by it, weakly, and a set goes with its frame.
//
// Memory the audio path keeps to use again ("room": memory written before, kept for work of its size, since memory
// never written costs several times more to fill than the work done in it):
// | kept                                   | thread | bound                                   | given back by            |
// |----------------------------------------|--------|-----------------------------------------|--------------------------|
// | sets: each frame's mip set             | page   | one per frame object alive              | the collector, with it   |
// | spares: a worker's copy, posted whole  | page   | until the next message                  | that message, or dropped |
// | room: buffers the synthesiser let go   | page   | `keptRoom`, `keptRoomBytes`; each taken | the synthesiser's        |
// |                                        |        | for work of at least half its size      | `released` report        |
// | request buffers (`MipPool`)            | page   | one per worker                          | the worker's answer      |
// | readied blocks (mipWorker.ts)          | worker | two, of the last answer's size          | the next answer          |
// | the synthesiser's tables               | audio  | the table playing and one arriving      | a `released` report      |
// The document's gesture slabs are the document's own (gestureFramePool.ts) and never reach this path as slabs:
// frames are copied into the messages.
//
// The synthesiser's intake makes every sample finite before a voice reads it, so nothing here scans the sets; only
// the full-band samples a plugin host takes are made finite here, since the host has no intake of ours.
import { formatLogValue, log } from '../platform/logging';
import { smallestRoom } from './room';

/** How the cache makes a set; the engine passes the DSP module's functions (or a test's). */
export interface MipMaker {
  /** The plugin host builds its own levels: a set is then the frame's own samples, full band. */
  fullBand: boolean;
  /** Writes the frame's mip set of `levels` levels into `out` from element `offset`. */
  mipmapsInto(frame: Float32Array, levels: number, out: Float32Array, offset: number): void;
  mipLength(n: number, level: number): number;
}

/** Mip sets of frames in their order, each with a spare copy that may be transferred on. */
export interface MipSets {
  mips: Float32Array[];
  spares: Float32Array[];
}

/** Where many frames' mip sets are made at once, off the page's thread; see MipPool. */
export interface MipSource {
  compute(frames: readonly Float32Array[]): Promise<MipSets>;
}

/** A table with more new frames than this has their sets made by the workers, if there are any. */
export const liveFrameLimit = 8;

/** The sets of frames for one message, back to back, and the buffers the message may transfer. */
export interface PackedSets {
  setLength: number;
  mips: Float32Array[];
  transfer: ArrayBuffer[];
}

/**
 * How many mip levels a frame of n samples gets: floor(log2(n/2)) + 1 (11 for 2048). A frame too short for
 * the formula still gets its full-band level, so the worklet never receives a table without levels.
 */
export function mipLevelCount(n: number): number {
  return Math.max(1, Math.floor(Math.log2(n / 2)) + 1);
}

/** The samples of an n-sample frame's mip set: its `mipLevelCount(n)` levels back to back. */
export function mipSetLength(n: number, mipLength: (n: number, level: number) => number): number {
  let total = 0;
  for (let k = 0; k < mipLevelCount(n); k++) total += mipLength(n, k);
  return total;
}

/** Buffers the synthesiser gave back that the cache keeps for its next messages, and their bytes at most. */
export const keptRoom = 4;
export const keptRoomBytes = 64 << 20;

/** Most arrays the workers' spares may go in, in one message; more would cost the audio thread an object each. */
const maxSpareRuns = 8;

export class MipCache {
  readonly #make: MipMaker;
  #sets = new WeakMap<Float32Array, Float32Array>();
  /** Copies of adopted sets that the next message may transfer as they are; see `adopt`. */
  #spares = new WeakMap<Float32Array, Float32Array>();
  /** Buffers the synthesiser gave back, written before, for the next sets packed here; see `#roomFor`. */
  #room: ArrayBuffer[] = [];
  #setLengths = new Map<number, number>();
  #workers: MipSource | undefined;
  #inGesture: () => boolean = () => false;
  /** The frames the workers are making sets of. */
  #inWorkers: Float32Array[] | undefined;
  /** The workers failed: the page makes the sets until a table is sent outside the gesture under way. */
  #skipWorkers = false;

  constructor(make: MipMaker) {
    this.#make = make;
  }

  /** The workers that make the sets of tables with many new frames, or none; `inGesture` tells a gesture runs. */
  useWorkers(workers: MipSource | undefined, inGesture: () => boolean = () => false): void {
    this.#workers = workers;
    this.#inGesture = inGesture;
    this.#skipWorkers = false;
  }

  /** The frames on their way to the workers, which the cache may read again when their sets come. */
  get inWorkers(): readonly Float32Array[] | undefined {
    return this.#inWorkers;
  }

  /**
   * Has the workers make the sets of the frames that have none, when there are more than `liveFrameLimit` of them:
   * a promise that settles, never rejecting, once their sets are in the cache or the workers failed (logged; the
   * page then makes them). Undefined when the page makes them: few frames, no workers, or a failure in the gesture
   * under way. One call at a time.
   */
  fromWorkers(frames: readonly Float32Array[]): Promise<void> | undefined {
    const workers = this.#workers;
    if (!workers || this.#skipWorkers) return undefined;
    const missing = new Set<Float32Array>();
    for (const frame of frames) if (!this.has(frame)) missing.add(frame);
    if (missing.size <= liveFrameLimit) return undefined;
    const asked = (this.#inWorkers = [...missing]);
    return workers.compute(asked).then(
      (sets) => {
        sets.mips.forEach((mips, i) => this.adopt(asked[i], mips, sets.spares[i]));
        this.#inWorkers = undefined;
        // A set refused here would be asked for again and again: the page makes its own from now on.
        if (!asked.every((frame) => this.has(frame))) {
          log('warn', `The mip workers' sets did not fit ${asked[0].length}-sample frames; the page makes them from now on`);
          if (this.#workers === workers) this.#workers = undefined;
        }
      },
      (error: unknown) => {
        this.#inWorkers = undefined;
        // Workers let go meanwhile (the workspace closing) fail as they stop: nothing to report.
        if (this.#workers !== workers) return;
        log(
          'warn',
          `The mip workers could not make the sets of ${asked.length} frames; the page makes them: ${formatLogValue(error)}`,
        );
        this.#skipWorkers = true;
      },
    );
  }

  /** A table went to the synthesiser: after a failure, new workers may take the next one once no gesture runs. */
  tableSent(): void {
    if (!this.#inGesture()) this.#skipWorkers = false;
  }

  /** Whether the frame's set is ready, so that sending the frame costs no mip work. */
  has(frame: Float32Array): boolean {
    return this.#make.fullBand || this.#sets.has(frame);
  }

  /**
   * Takes a frame's set made elsewhere (the mip workers), which the cache owns from now on. One of the wrong
   * length is left out, so that the frame's own is made when it is sent. A spare copy of it, when given, may go
   * to the synthesiser instead of a copy made here: the next message takes it or drops it.
   */
  adopt(frame: Float32Array, mips: Float32Array, spare?: Float32Array): void {
    if (this.has(frame) || mips.length !== this.#setLength(frame.length)) return;
    this.#sets.set(frame, mips);
    if (spare?.length === mips.length) this.#spares.set(frame, spare);
  }

  /** The level count and each level's length for frames of n samples, as a whole table's message gives them. */
  levels(n: number): { levels: number; lengths: number[] } {
    const levels = mipLevelCount(n);
    return { levels, lengths: Array.from({ length: levels }, (_, k) => this.#make.mipLength(n, k)) };
  }

  /** A copy of one frame's set, for a message of its own to transfer. */
  copyOf(frame: Float32Array): Float32Array {
    return this.#setOf(frame).slice();
  }

  /**
   * The frames' sets for one message, back to back: the workers' spares as they are, when they hold the sets in
   * this order in a few arrays (the audio thread then unpacks a few transferred buffers however many frames go,
   * and this thread copies nothing), else copies from the cache in one array, in room when some fits.
   */
  pack(frames: readonly Float32Array[]): PackedSets {
    const spares = this.#spares;
    // A transfer detaches the spares it takes, so no spare outlives this one message.
    this.#spares = new WeakMap();
    this.#makeMissing(frames);
    const setLength = this.#setOf(frames[0]).length;
    const runs = spareRuns(frames, spares, setLength);
    if (runs) return { setLength, mips: runs, transfer: [...new Set(runs.map((run) => run.buffer as ArrayBuffer))] };
    const packed = this.#roomFor(frames.length * setLength);
    for (let i = 0; i < frames.length; i++) packed.set(this.#setOf(frames[i]), i * setLength);
    return { setLength, mips: [packed], transfer: [packed.buffer as ArrayBuffer] };
  }

  /** A buffer the synthesiser let go: kept as room for the next messages, the largest few within the bound. */
  giveBack(buffer: unknown): void {
    if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < Float32Array.BYTES_PER_ELEMENT) return;
    this.#room.push(buffer);
    this.#room.sort((a, b) => b.byteLength - a.byteLength);
    let bytes = this.#room[0].byteLength;
    let kept = 1;
    while (kept < this.#room.length && kept < keptRoom && bytes + this.#room[kept].byteLength <= keptRoomBytes) {
      bytes += this.#room[kept++].byteLength;
    }
    this.#room.length = kept;
  }

  #setLength(n: number): number {
    let total = this.#setLengths.get(n);
    if (total === undefined) this.#setLengths.set(n, (total = mipSetLength(n, this.#make.mipLength)));
    return total;
  }

  /** A frame's set, made once per frame object. */
  #setOf(frame: Float32Array): Float32Array {
    let mips = this.#sets.get(frame);
    if (!mips) {
      this.#makeMissing([frame]);
      mips = this.#sets.get(frame)!;
    }
    return mips;
  }

  /**
   * Makes the sets of those frames that have none yet, into one new buffer for the lot: a new array per set
   * costs the page more than making the set (each is an allocation the collector has to account for).
   */
  #makeMissing(frames: readonly Float32Array[]): void {
    const missing = new Set<Float32Array>();
    for (const frame of frames) if (!this.#sets.has(frame)) missing.add(frame);
    if (missing.size === 0) return;
    // Full band, the set is the frame's own samples, which also keeps a frame shorter than 8 samples at its size
    // (level 0 of a real set would be resampled to 8).
    const { fullBand } = this.#make;
    const sizeOf = (frame: Float32Array) => (fullBand ? frame.length : this.#setLength(frame.length));
    let total = 0;
    for (const frame of missing) total += sizeOf(frame);
    const block = new Float32Array(total);
    let at = 0;
    for (const frame of missing) {
      const size = sizeOf(frame);
      const mips = block.subarray(at, at + size);
      if (fullBand) finiteCopy(frame, mips);
      else this.#make.mipmapsInto(frame, mipLevelCount(frame.length), block, at);
      this.#sets.set(frame, mips);
      at += size;
    }
  }

  /**
   * An array of `length` samples for a message: in the smallest room that fits it (see `fitsRoom`), or new. A
   * buffer more than twice as large would keep its memory in the synthesiser for the sake of a few sets: such room
   * goes once the work has grown smaller.
   */
  #roomFor(length: number): Float32Array {
    const bytes = length * Float32Array.BYTES_PER_ELEMENT;
    this.#room = this.#room.filter((buffer) => buffer.byteLength <= 2 * bytes);
    const best = smallestRoom(
      this.#room.map((buffer) => buffer.byteLength),
      bytes,
    );
    return best < 0 ? new Float32Array(length) : new Float32Array(this.#room.splice(best, 1)[0], 0, length);
  }
}

/** Copies the frame into `out` with every non-finite sample made 0. */
function finiteCopy(frame: Float32Array, out: Float32Array): void {
  out.set(frame);
  for (let i = 0; i < out.length; i++) if (!Number.isFinite(out[i])) out[i] = 0;
}

/**
 * The frames' spares as runs of sets that lie back to back in one buffer, in the frames' order, or undefined when a
 * frame has none (or a detached one), or when they scatter over more than `maxSpareRuns` runs.
 */
function spareRuns(
  frames: readonly Float32Array[],
  spares: WeakMap<Float32Array, Float32Array>,
  setLength: number,
): Float32Array[] | undefined {
  const runs: Float32Array[] = [];
  let buffer: ArrayBufferLike | undefined;
  let start = 0;
  let end = 0;
  for (const frame of frames) {
    const spare = spares.get(frame);
    if (!spare || spare.length !== setLength) return undefined;
    if (spare.buffer === buffer && spare.byteOffset === end) {
      end += spare.byteLength;
      continue;
    }
    if (buffer) runs.push(new Float32Array(buffer, start, (end - start) / Float32Array.BYTES_PER_ELEMENT));
    if (runs.length === maxSpareRuns) return undefined;
    buffer = spare.buffer;
    start = spare.byteOffset;
    end = start + spare.byteLength;
  }
  if (buffer) runs.push(new Float32Array(buffer, start, (end - start) / Float32Array.BYTES_PER_ELEMENT));
  return runs;
}
