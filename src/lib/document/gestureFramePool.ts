// The memory of a gesture's frames, used again within the gesture once nobody holds them any more.
//
// A drag over many frames makes every target anew on each move: megabytes of new memory each time, and new memory
// costs more than the work done in it. Most of those frames are replaced by the next move before anyone but the
// document has kept them; their memory may take a later move of the same gesture. A frame that anyone may still
// hold is never written again:
// - the document's current list, and the gesture's own sources (`own`);
// - every registered holder: the audio engine's tables and the frames on their way to its mip workers, the feed's
//   tables, and anything else that keeps frames past a move and says which;
// - every list that reached an observer that may keep it, or a snapshot (the document's `mayBeKept`): an observer
//   that has not said it keeps nothing past the next notice makes every move's frames new memory;
// - everything, once the document's list changed without the gesture (an undo, a command, another table) or its
//   live edit ended: the pool then stops for good, and `close` ends it with the gesture.
// Each move's frames are new objects, views of the slab, so a frame of the current list never shows other samples
// than it did. Frame objects of earlier moves do, once their slab is taken again: whoever read them mid-gesture
// and kept them past the next notice finds the later move's samples under them, and values kept by their identity
// are told so (`frameMemoryRewritten`, frame.ts).
// Runs on the page's main thread.
import { frameMemoryRewritten } from './frame';

/** Something that keeps frames past the moment it was given them, and may read them again. */
export interface FrameHolder {
  /** The frame lists it holds now; a list may repeat or be undefined. */
  heldFrames(): Iterable<readonly Float32Array[] | undefined>;
}

// Held weakly: a holder nobody keeps holds nothing anyone could read.
const holders = new Set<WeakRef<FrameHolder>>();

/** Makes every pool leave the frames `holder` holds alone, for as long as the holder lives. */
export function registerFrameHolder(holder: FrameHolder): void {
  holders.add(new WeakRef(holder));
}

function* liveHolders(): Generator<FrameHolder> {
  for (const ref of holders) {
    const holder = ref.deref();
    if (holder) yield holder;
    else holders.delete(ref);
  }
}

/** The parts of the document a pool watches. */
export interface PoolDocument {
  readonly frames: readonly Float32Array[];
  readonly inGesture: boolean;
  /** Whether the list reached someone who may keep it: its frames are then never written again. */
  mayBeKept(frames: readonly Float32Array[]): boolean;
}

/** Free slabs a pool keeps at most: a move or two ahead. */
const keptFree = 2;

export class GestureFramePool {
  readonly #doc: PoolDocument;
  readonly #own: () => Iterable<Float32Array | undefined>;
  /** Slabs whose frames went to the document, by the buffer they are views of. */
  #out = new Map<ArrayBufferLike, Float32Array>();
  /** Slabs given out for the move under way. */
  #lent: Float32Array[] = [];
  /** Slabs nobody holds, ready for a move. */
  #free: Float32Array[] = [];
  /** The list the gesture's last move left in the document. */
  #installed: readonly Float32Array[] | undefined;
  #retired = false;

  constructor(doc: PoolDocument, own: () => Iterable<Float32Array | undefined> = () => []) {
    this.#doc = doc;
    this.#own = own;
  }

  /**
   * Room for a move's frames, `length` samples: a slab nobody holds any more, or new memory. Only frames of it
   * handed to the document with `handed` may outlive the move.
   */
  room(length: number): Float32Array {
    if (!this.#retired && this.#installed !== undefined) {
      if (this.#doc.frames !== this.#installed || !this.#doc.inGesture) this.#retire();
      else {
        // A snapshot or a keeping observer may have taken the list since the move handed it.
        if (this.#doc.mayBeKept(this.#installed)) this.#keep(this.#installed);
        this.#collect();
      }
    }
    // A slab whose buffer went elsewhere (transferred) has no samples left, and is not taken.
    const i = this.#free.findIndex((s) => s.length >= length);
    let slab: Float32Array;
    if (i < 0) slab = new Float32Array(length);
    else {
      slab = this.#free.splice(i, 1)[0].subarray(0, length);
      frameMemoryRewritten(slab.buffer);
    }
    if (!this.#retired) this.#lent.push(slab);
    return slab;
  }

  /** The move's frames, in the rooms given since the last call, went to the document with its live set just made. */
  handed(): void {
    if (this.#retired) return;
    this.#installed = this.#doc.frames;
    // Frames that reached a keeper at once are simply not tracked: nothing ever takes their slabs again.
    if (!this.#doc.mayBeKept(this.#installed)) {
      for (const slab of this.#lent) this.#out.set(slab.buffer, new Float32Array(slab.buffer));
    }
    this.#lent = [];
  }

  /** The gesture is over: what it made stays as it is. */
  close(): void {
    this.#retire();
  }

  #retire(): void {
    this.#retired = true;
    this.#out.clear();
    this.#lent = [];
    this.#free = [];
  }

  /** Never gives the slabs of `frames` again. */
  #keep(frames: readonly Float32Array[]): void {
    for (const frame of frames) this.#out.delete(frame.buffer);
  }

  /** Frees every slab out of which none of the holders holds a frame. */
  #collect(): void {
    if (this.#out.size === 0) return;
    const held = new Set<ArrayBufferLike>();
    const hold = (frame: Float32Array | undefined) => {
      if (frame && this.#out.has(frame.buffer)) held.add(frame.buffer);
    };
    const seen = new Set<readonly Float32Array[]>();
    const holdList = (list: readonly Float32Array[] | undefined) => {
      if (!list || seen.has(list)) return;
      seen.add(list);
      for (const frame of list) hold(frame);
    };
    holdList(this.#doc.frames);
    for (const frame of this.#own()) hold(frame);
    for (const holder of liveHolders()) for (const list of holder.heldFrames()) holdList(list);
    for (const [buffer, slab] of this.#out) {
      if (held.has(buffer)) continue;
      this.#out.delete(buffer);
      if (slab.length > 0) this.#free.push(slab);
    }
    if (this.#free.length > keptFree) this.#free.sort((a, b) => b.length - a.length).length = keptFree;
  }
}
