// The mip cache: each frame's mip set, made once per frame object while the engine holds it (by the mip workers
// when a table brings many new frames), and the sets packed into the synthesiser's messages. The audio engine owns
// the one cache; the mip workers take the level count and the set length from here.
//
// Runs on the page's main thread. Frames never change once the document handed them out, so a frame object's
// identity marks its content: the cache is keyed by it. It keeps the sets of the frames the engine holds and gives
// the rest back: the drafts and the undo history keep the frames of tables no longer played, and their sets would
// otherwise stay with them (three times the frames' own memory).
//
// Memory the audio path keeps ("room": memory written before, kept for work of its size, since memory never
// written costs several times more to fill than the work done in it). Everything that holds mip sets or their
// buffers, on every thread:
// | kept                                     | thread | bound                                      | given back by                 |
// |------------------------------------------|--------|--------------------------------------------|-------------------------------|
// | sets: each frame's mip set, in blocks    | page   | the frames the engine holds (played, the   | `keepOnly`, at each table the |
// | made or answered together                |        | document's, waiting), plus as many again   | engine sends; a block goes    |
// |                                          |        | of frames let go since the last prune; a   | with its last set, or is      |
// |                                          |        | block under half held has its sets copied  | copied out of when under half |
// |                                          |        | out, so blocks hold at most twice the sets | held                          |
// | spares: a worker's copy, posted whole    | page   | until the next message of any kind         | that message, or dropped      |
// | room: buffers the synthesiser let go     | page   | `keptRoom` buffers, `keptRoomBytes` in all | taken by a message of at      |
// | (only those of `releasedFrom` bytes or   |        | (none larger is kept); each taken for work | least half its size, or       |
// | more: smaller ones go to the collector)  |        | of at least half its size                  | dropped when work shrinks     |
// | request buffers (mipPool.ts)             | page   | one per worker, `keptRequestBytes` in all  | the next request that fits    |
// | readied blocks (mipWorker.ts)            | worker | two, fitting the last answer's size        | the next answer               |
// | warm-up frame and set (mipWorker.ts)     | worker | one each, of the first request's length,   | the collector, once warm      |
// |                                          |        | until 4,096 calls were made                |                               |
// | the plugin host's waiting batch          | page   | the newest table and each frame's newest   | the send after the next paint |
// | (hostAudioProxy.ts)                      |        | set, views of the messages' arrays         |                               |
// | the synthesiser's tables (synthCore.ts)  | audio  | the table played, the one held for the     | a `released` report, for      |
// |                                          |        | next fade, the one faded from              | buffers of `releasedFrom` or  |
// |                                          |        |                                            | more; the collector, others   |
// | a reader's table (tableReader.ts)        | audio  | one per reader, two readers                | `clear`, at each quantum's end|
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

/** Mip sets of frames in their order, each with a spare copy that may be transferred on; a set not made is missing. */
export interface MipSets {
  mips: (Float32Array | undefined)[];
  spares: (Float32Array | undefined)[];
}

/**
 * Where many frames' mip sets are made at once, off the page's thread; see MipPool. The sets its workers failed to
 * make come back missing; a rejection means it makes no more.
 */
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
  #sets = new Map<Float32Array, Float32Array>();
  /** How many sets the last `keepOnly` kept: a partial one prunes once the cache holds twice as many. */
  #keptCount = 0;
  /** Copies of adopted sets that the next message may transfer as they are; see `adopt`. */
  #spares = new WeakMap<Float32Array, Float32Array>();
  /** Buffers the synthesiser gave back, written before, for the next sets packed here; see `#roomFor`. */
  #room: ArrayBuffer[] = [];
  #setLengths = new Map<number, number>();
  #workers: MipSource | undefined;
  /** The frames the workers are making sets of. */
  #inWorkers: Float32Array[] | undefined;
  /** Frames whose workers failed: the page makes their sets, so that no other workers are asked for them. */
  #pageMakes = new WeakSet<Float32Array>();

  constructor(make: MipMaker) {
    this.#make = make;
  }

  /** The workers that make the sets of tables with many new frames, or none. */
  useWorkers(workers: MipSource | undefined): void {
    this.#workers = workers;
  }

  /** The frames on their way to the workers, which the cache may read again when their sets come. */
  get inWorkers(): readonly Float32Array[] | undefined {
    return this.#inWorkers;
  }

  /**
   * Has the workers make the sets of the frames that have none, when there are more than `liveFrameLimit` of them:
   * a promise that settles, never rejecting, once their sets are in the cache or the workers failed (logged; the
   * page then makes the sets they held). Undefined when the page makes them: few frames, or no workers. One call
   * at a time.
   */
  fromWorkers(frames: readonly Float32Array[]): Promise<void> | undefined {
    const workers = this.#workers;
    if (!workers) return undefined;
    const missing = new Set<Float32Array>();
    for (const frame of frames) if (!this.has(frame) && !this.#pageMakes.has(frame)) missing.add(frame);
    if (missing.size <= liveFrameLimit) return undefined;
    const asked = (this.#inWorkers = [...missing]);
    return workers.compute(asked).then(
      (sets) => {
        this.#inWorkers = undefined;
        let refused = false;
        asked.forEach((frame, i) => {
          const mips = sets.mips[i];
          if (!mips) this.#pageMakes.add(frame);
          else if (!this.adopt(frame, mips, sets.spares[i])) refused = true;
        });
        // A set refused here would be asked for again and again: the page makes its own from now on.
        if (refused) {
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
          `The mip workers could not make the sets of ${asked.length} frames; the page makes them from now on: ${formatLogValue(error)}`,
        );
        this.#workers = undefined;
      },
    );
  }

  /** Whether the frame's set is ready, so that sending the frame costs no mip work. */
  has(frame: Float32Array): boolean {
    return this.#make.fullBand || this.#sets.has(frame);
  }

  /**
   * Takes a frame's set made elsewhere (the mip workers), which the cache owns from now on; answers whether it
   * did. One of the wrong length is left out, so that the frame's own is made when it is sent. A spare copy of it,
   * when given, may go to the synthesiser instead of a copy made here: the next message takes it or drops it.
   */
  adopt(frame: Float32Array, mips: Float32Array, spare?: Float32Array): boolean {
    if (this.has(frame)) return true;
    if (mips.length !== this.#setLength(frame.length)) return false;
    this.#sets.set(frame, mips);
    if (spare?.length === mips.length) this.#spares.set(frame, spare);
    return true;
  }

  /**
   * Keeps the sets of the frames in `held` only (the engine's tables: the one played, the document's, those
   * waiting), and gives the rest back. Each block of sets that is then less than half held has its kept sets
   * copied out into one new block, so that a few sets never keep a whole table's block. With `now` false the
   * prune waits until the cache holds twice the sets the last one kept: a change of a few frames need not walk
   * the table.
   */
  keepOnly(held: Iterable<readonly Float32Array[] | undefined>, now = true): void {
    if (!now && this.#sets.size <= 2 * this.#keptCount + liveFrameLimit) return;
    const keep = new Set<Float32Array>();
    for (const list of held) if (list) for (const frame of list) keep.add(frame);
    const heldSamples = new Map<ArrayBufferLike, number>();
    for (const [frame, mips] of this.#sets) {
      if (!keep.has(frame)) {
        this.#sets.delete(frame);
        continue;
      }
      heldSamples.set(mips.buffer, (heldSamples.get(mips.buffer) ?? 0) + mips.length);
    }
    const sparse = new Set<ArrayBufferLike>();
    for (const [buffer, samples] of heldSamples) {
      if (2 * samples < buffer.byteLength / Float32Array.BYTES_PER_ELEMENT) sparse.add(buffer);
    }
    if (sparse.size > 0) {
      const moving = [...this.#sets].filter(([, mips]) => sparse.has(mips.buffer));
      const block = new Float32Array(moving.reduce((sum, [, mips]) => sum + mips.length, 0));
      let at = 0;
      for (const [frame, mips] of moving) {
        block.set(mips, at);
        this.#sets.set(frame, block.subarray(at, at + mips.length));
        at += mips.length;
      }
    }
    this.#keptCount = this.#sets.size;
  }

  /** The level count and each level's length for frames of n samples, as a whole table's message gives them. */
  levels(n: number): { levels: number; lengths: number[] } {
    const levels = mipLevelCount(n);
    return { levels, lengths: Array.from({ length: levels }, (_, k) => this.#make.mipLength(n, k)) };
  }

  /** A copy of one frame's set, for a message of its own to transfer. */
  copyOf(frame: Float32Array): Float32Array {
    // A spare is for the next message only, whichever it is: kept longer, it would keep its worker's whole block.
    this.#spares = new WeakMap();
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

  /**
   * A buffer the synthesiser let go: kept as room for the next messages, the largest few within the bound. One
   * larger than the whole bound is left to the collector.
   */
  giveBack(buffer: unknown): void {
    if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < Float32Array.BYTES_PER_ELEMENT) return;
    const offered = [buffer, ...this.#room].sort((a, b) => b.byteLength - a.byteLength);
    let bytes = 0;
    this.#room = [];
    for (const room of offered) {
      if (this.#room.length === keptRoom) break;
      if (bytes + room.byteLength > keptRoomBytes) continue;
      this.#room.push(room);
      bytes += room.byteLength;
    }
  }

  /** The bytes of room kept now; see `giveBack`. */
  get roomBytes(): number {
    return this.#room.reduce((sum, buffer) => sum + buffer.byteLength, 0);
  }

  #setLength(n: number): number {
    let total = this.#setLengths.get(n);
    if (total === undefined) this.#setLengths.set(n, (total = mipSetLength(n, this.#make.mipLength)));
    return total;
  }

  /** A frame's set, made when the cache has none for the frame object. */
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
