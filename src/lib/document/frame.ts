// The frame as the document hands it out, and how a value worked out from frames may be kept by their identity.
//
// A frame the document has handed out keeps its samples for as long as it stands in the document's current list,
// so whatever is worked out from it (its peak, its picture, a slice of a list of frames) may be kept by the frame
// object's identity. That holds for frames of the current list only: during a gesture, the memory of frames that
// left the list and that nobody who may keep them holds is written again by a later move (gestureFramePool.ts),
// so a reader that kept a list read mid-gesture finds other samples under the same objects once it is replaced.
// A value kept by a frame's or a list's identity is therefore kept through `FrameKeyed` or `FrameListKeyed`,
// which give it only while no memory it was worked out from has been written again.
//
// Runs on the page's main thread, as the document does.

/** One cycle of samples: as read, valid for as long as it stands in the document's current list. */
export type Frame = Float32Array;

/** How often memory of handed-out frames was given to be written again, in all: the clock of `rewrittenAt`. */
let rewrites = 0;
/** When, by `rewrites`, each buffer's memory was last given to be written again. */
const rewrittenAt = new WeakMap<ArrayBufferLike, number>();

/**
 * The memory of `buffer` is about to be written again: every frame over it that anyone read before holds other
 * samples from now on. Said by whoever reuses it, before any of it is written.
 */
export function frameMemoryRewritten(buffer: ArrayBufferLike): void {
  rewrittenAt.set(buffer, ++rewrites);
}

/** Whether the frame's memory was given to be written again after `at` (by `rewrites`). */
function writtenSince(frame: unknown, at: number): boolean {
  if (!ArrayBuffer.isView(frame)) return false;
  return (rewrittenAt.get(frame.buffer) ?? 0) > at;
}

interface Kept<V> {
  value: V;
  /** `rewrites` when the value was last known to hold. */
  at: number;
}

/** Values worked out from one frame each, kept by the frame object (weakly) while its memory is not written again. */
export class FrameKeyed<V> {
  readonly #kept = new WeakMap<object, Kept<V>>();

  /** The value kept for `frame`, or else `make`'s, kept from now on. */
  get<F extends ArrayLike<number>>(frame: F, make: (frame: F) => V): V {
    const kept = this.#kept.get(frame);
    if (kept && !writtenSince(frame, kept.at)) return kept.value;
    const value = make(frame);
    this.#kept.set(frame, { value, at: rewrites });
    return value;
  }
}

/**
 * Values worked out from a list of frames (or of anything kept beside them, such as their key flags), kept by the
 * list (weakly) while the memory of none of its frames is written again. A list is never changed in place.
 */
export class FrameListKeyed<V> {
  readonly #kept = new WeakMap<readonly unknown[], Kept<V>>();

  /** The value kept for `list`, or undefined when there is none or a frame of it was written since it was kept. */
  get(list: readonly unknown[]): V | undefined {
    const kept = this.#kept.get(list);
    if (!kept) return undefined;
    if (kept.at !== rewrites) {
      // Memory was written again somewhere since: a walk of the list tells whether any of it was this list's.
      if (list.some((item) => writtenSince(item, kept.at))) {
        this.#kept.delete(list);
        return undefined;
      }
      kept.at = rewrites;
    }
    return kept.value;
  }

  set(list: readonly unknown[], value: V): void {
    this.#kept.set(list, { value, at: rewrites });
  }
}
